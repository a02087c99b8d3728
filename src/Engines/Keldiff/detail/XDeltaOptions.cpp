/*
 * Parses the words of an xdelta3 command into XDeltaOptions. ParseXDeltaOptions reads command
 * words and option clusters up to the first other word, then takes the rest as at most two file
 * names. For each letter LookUp tells whether a value belongs to it, and Apply checks and stores
 * that value. A false return ends the parse with the exit status in *status. The options keep
 * pointers into the argument strings, which must outlive them.
 */
#include "Engines/Keldiff/Coder/Xdelta3Api.h"  // first: it sets feature macros

#include "Engines/Keldiff/detail/XDeltaOptions.h"

#include <errno.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "Engines/Keldiff/detail/XDeltaTexts.h"

namespace keldiff::detail {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitSuccess = 0;

// Letters followed by ':' take a value, by "::" an optional one.
constexpr char kOptionLetters[] = "0123456789cdefhnqvDFJNORTVs:m:B:C:E:I:L:O:M:P:W:A::S::";

enum class ValueKind { kNone, kRequired, kOptional, kUnknown };

// Reads the markers behind the letter: "s:" is required, "A::" optional, and "d" followed by "e"
// takes none. A colon is a marker and not an option, so it is refused first. strchr also finds the
// closing zero, hence the second test.
ValueKind LookUp(char letter) {
  if (letter == ':') return ValueKind::kUnknown;
  const char* found = std::strchr(kOptionLetters, letter);
  if (!found || letter == '\0') return ValueKind::kUnknown;
  if (found[1] != ':') return ValueKind::kNone;
  return found[2] == ':' ? ValueKind::kOptional : ValueKind::kRequired;
}

// xdelta3's integer reading: C notation (0x…, 0…), the whole text, no sign.
bool ReadInteger(char letter, const char* text, std::uint64_t* value) {
  // strtoull accepts a minus sign and wraps the result to a large number, so the sign is looked
  // for first, past the same leading blanks.
  const char* start = text;
  while (std::isspace(static_cast<unsigned char>(*start))) ++start;
  if (*start == '-') {
    XDeltaPrint("xdelta3: -%c: negative integer: %s\n", letter, text);
    return false;
  }
  char* end = nullptr;
  errno = 0;
  // "0x10" reads as 16 and "010" as 8, while "10k" stops at the k and is refused below.
  const unsigned long long parsed = std::strtoull(text, &end, 0);
  if (*end != '\0') {
    XDeltaPrint("xdelta3: -%c: invalid integer: %s\n", letter, text);
    return false;
  }
  *value = parsed;
  return true;
}

// Both limits are inclusive. *value is written even when the number is refused, so callers pass a
// local and copy it only on success.
bool ReadLimited(char letter, const char* text, std::uint64_t low, std::uint64_t high, std::uint64_t* value) {
  if (!ReadInteger(letter, text, value)) return false;
  if (*value < low) {
    XDeltaPrint("xdelta3: -%c: minimum value: %llu\n", letter, static_cast<unsigned long long>(low));
    return false;
  }
  if (*value > high) {
    XDeltaPrint("xdelta3: -%c: maximum value: %llu\n", letter, static_cast<unsigned long long>(high));
    return false;
  }
  return true;
}

// -C: seven comma-separated numbers of the soft string matcher.
bool ReadSoftMatcher(const char* text, std::uint32_t values[7]) {
  const char* position = text;
  for (int i = 0; i < 7; ++i) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(position, &end, 10);
    const bool last = i == 6;
    // Each number must end at a comma and the seventh at the end of the text, so "1,2,3" fails at
    // index 2 and an eighth number fails at index 6. An empty field leaves end at position.
    if (end == position || (last ? *end != '\0' : *end != ',')) {
      XDeltaPrint("xdelta3: invalid string match specifier (-C) %d: %s\n", i, position);
      return false;
    }
    values[i] = static_cast<std::uint32_t>(parsed);
    position = end + 1;
  }
  return true;
}

// Returns false so callers can return it directly. The status is failure even when -h asked for
// the text.
bool Usage(int* status) {
  PrintXDeltaUsage();
  *status = kExitFailure;
  return false;
}

bool SetCommand(XDeltaOptions& options, XDeltaCommand command, int* status) {
  // A second command is refused even if it repeats the first, as in "-e -e".
  if (options.command != XDeltaCommand::kNone) return Usage(status);
  options.command = command;
  return true;
}

// Applies one option; false ends the parse with *status.
bool Apply(char letter, const char* value, XDeltaOptions& options, int* status) {
  std::uint64_t number = 0;
  // Cases that break have already had their message printed by the reader and share the failure
  // exit below the switch.
  switch (letter) {
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      options.level = letter - '0';
      return true;
    case 'c': options.toStdout = true; return true;
    case 'd': return SetCommand(options, XDeltaCommand::kDecode, status);
    case 'e': return SetCommand(options, XDeltaCommand::kEncode, status);
    case 'f': options.force = true; return true;
    case 'h': return Usage(status);
    case 'n': options.checksum = false; return true;
    case 'q': options.quiet = true; return true;
    case 'v': ++options.verbose; return true;
    case 'D': case 'F': case 'R':
      // Built without external compression.
      XDeltaPrint("xdelta3: warning: -%c option ignored, external compression support was not compiled\n", letter);
      return true;
    case 'J': options.noOutput = true; return true;
    case 'N': options.noCompress = true; return true;
    case 'O': case 'T': case 'E': case 'L': case 'M': case 'm':
      // Accepted; nothing in this build reads them.
      return true;
    case 'V':
      PrintXDeltaVersion();
      *status = kExitSuccess;
      return false;
    case 's':
      if (options.source) {
        XDeltaPrint("xdelta3: specify only one source file\n");
        *status = kExitFailure;
        return false;
      }
      options.source = value;
      return true;
    case 'B':
      // The upper limit is 2147483648 bytes, itself allowed.
      if (!ReadLimited(letter, value, XD3_ALLOCSIZE * 32ull, 1ull << 31, &number)) break;
      options.sourceWindow = number;
      return true;
    case 'W':
      if (!ReadLimited(letter, value, XD3_ALLOCSIZE, XD3_HARDMAXWINSIZE, &number)) break;
      options.windowSize = static_cast<std::uint32_t>(number);
      return true;
    case 'I':
      if (!ReadInteger(letter, value, &number)) break;
      options.instructionBuffer = static_cast<std::uint32_t>(number);
      return true;
    case 'P':
      if (!ReadInteger(letter, value, &number)) break;
      options.duplicatesWindow = static_cast<std::uint32_t>(number);
      return true;
    case 'C':
      if (!ReadSoftMatcher(value, options.softMatcherValues)) break;
      options.softMatcher = true;
      return true;
    case 'A':
      // A value sets the header text; a bare -A turns the header off.
      if (value) {
        options.applicationHeader = true;
        options.applicationHeaderText = value;
      } else {
        options.applicationHeader = false;
      }
      return true;
    case 'S':
      if (!value || std::strcmp(value, "none") == 0) {
        options.secondary = 0;
      } else if (std::strcmp(value, "lzma") == 0) {
        options.secondary = XD3_SEC_LZMA;
      } else if (std::strcmp(value, "djw") == 0) {
        options.secondary = XD3_SEC_DJW;
      } else if (std::strcmp(value, "fgk") == 0) {
        options.secondary = XD3_SEC_FGK;
      }
      return true;
    default:
      return Usage(status);
  }
  *status = kExitFailure;
  return false;
}

// A lone "-" is not an option and so counts as a file name.
bool IsOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

}  // namespace

bool ParseXDeltaOptions(const std::vector<const char*>& args, XDeltaOptions& options, int* status) {
  std::size_t index = 1;
  for (; index < args.size(); ++index) {
    const char* arg = args[index];
    if (!IsOption(arg)) {
      // Command words count only until a command is set: after -d, the word "decode" is a file
      // name.
      if (options.command == XDeltaCommand::kNone) {
        if (std::strcmp(arg, "config") == 0) {
          options.command = XDeltaCommand::kConfig;
          continue;
        }
        if (std::strcmp(arg, "encode") == 0) {
          options.command = XDeltaCommand::kEncode;
          continue;
        }
        if (std::strcmp(arg, "decode") == 0) {
          options.command = XDeltaCommand::kDecode;
          continue;
        }
      }
      break;  // the file names begin
    }
    // One word may hold several letters: "-qf" sets both, while in "-W16777216" the W takes all
    // that follows it.
    for (const char* letters = arg + 1; *letters != '\0';) {
      const char letter = *letters++;
      const ValueKind kind = LookUp(letter);
      if (kind == ValueKind::kUnknown) return Usage(status);
      const char* value = nullptr;
      if (kind != ValueKind::kNone) {
        if (*letters != '\0') {
          value = letters;
        } else if (index + 1 < args.size() && args[index + 1][0] != '-') {
          value = args[++index];
        } else if (kind == ValueKind::kRequired) {
          XDeltaPrint("xdelta3: -%c: requires an argument\n", letter);
          *status = kExitFailure;
          return false;
        }
        // The value used up the rest of the word, so the cluster ends here.
        letters = "";
      }
      if (!Apply(letter, value, options, status)) return false;
    }
  }
  // Goes on from the word that ended the options. From here even a word starting with '-' is a
  // file name: the first is the input, the second the output.
  for (; index < args.size(); ++index) {
    if (options.files.size() == 2) {
      XDeltaPrint("xdelta3: too many filenames: %s ...\n", args[index]);
      *status = kExitFailure;
      return false;
    }
    options.files.push_back(args[index]);
  }
  return true;
}

}  // namespace keldiff::detail
