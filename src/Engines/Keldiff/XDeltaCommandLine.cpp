/*
 * Runs one xdelta3 command and returns its exit status. RunCommand joins the argument words, has
 * them parsed into XDeltaOptions, opens the input and hands the coder a FrontEndChannel. Through
 * that channel the coder takes input and source bytes, delivers output, publishes progress and
 * learns of a cancel. The output is opened only when first needed, so Finish has to follow a
 * successful run to create an empty one and to close it. XDeltaCommandLine wraps all this and
 * turns a failed allocation into status 1.
 */
#include "Engines/Keldiff/XDeltaCommandLine.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "Base/Files/NativePath.h"
#include "Engines/Keldiff/Coder/ByteFiles.h"
#include "Engines/Keldiff/Coder/ResidentWindow.h"
#include "Engines/Keldiff/Coder/SharedWord.h"
#include "Engines/Keldiff/Coder/VcdiffCoder.h"
#include "Engines/Keldiff/Coder/WriteBehind.h"
#include "Engines/Keldiff/detail/XDeltaOptions.h"
#include "Engines/Keldiff/detail/XDeltaTexts.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Errors/SystemError.h"

namespace keldiff {

namespace {

using detail::XDeltaPrint;

// Upper bound on the entries read from argv, program name included, so a full vector needs no
// closing null.
constexpr int kArgumentCount = 10;
// A Win32 error number, not an errno: it is compared with writeError_, which holds an already
// converted code.
constexpr std::uint32_t kDiskFull = 112;

// What the front end prints where a system error's text would go.
constexpr char kErrorText[] = "err";

// The wide name wins. The narrow word from the arguments is used as a path only when no wide name
// was given.
std::string PathFor(const wchar_t* wide, const char* narrow) {
  return wide ? zm::utils::ToNativePath(wide) : std::string(narrow);
}

// The files of one call and the cancel and progress words of a decode.
class FrontEndChannel : public detail::VcdiffChannel {
 public:
  // Keeps a reference to the options, which must therefore outlive the channel.
  FrontEndChannel(const detail::XDeltaOptions& options, int* cancel, std::uint32_t* progress,
                  const wchar_t* sourceName, const wchar_t* outputName)
      : options_(options), cancel_(cancel), progress_(progress), sourceName_(sourceName), outputName_(outputName) {}

  // Opens the input: the first file name, or standard input.
  bool OpenInput(const wchar_t* inputName) {
    if (options_.files.empty()) {
      inputLabel_ = "(stdin)";
      return input_.Attach(STDIN_FILENO, false) || pvt_OpenFailed("read", inputLabel_.c_str());
    }
    inputLabel_ = options_.files[0];
    // The word from the arguments is checked, not the wide name, so an empty word fails even when
    // a usable wide name came with it.
    if (!pvt_CheckName(options_.files[0])) return false;
    return input_.Open(PathFor(inputName, options_.files[0])) || pvt_OpenFailed("read", inputLabel_.c_str());
  }

  bool Input(std::size_t max, const std::uint8_t** data, std::size_t* size, bool* end) override {
    if (input_.Next(max, data, size, end)) return true;
    if (!options_.quiet) XDeltaPrint("xdelta3: file read failed: read: %s: %s\n", inputLabel_.c_str(), kErrorText);
    return false;
  }

  bool Output(const std::uint8_t* data, std::size_t size) override {
    if (!pvt_OpenOutput()) return false;
    // With -J the descriptor stays at -1. The bytes are dropped but reported as written, so the
    // coder still runs to its end.
    if (output_ < 0) return true;  // -J
    if (detail::WriteAll(output_, data, size)) {
      written_ += size;
      // Takes the running total, not the size of this piece: two pieces of 1000 bytes report 1000
      // and then 2000. Standard output has no write-behind.
      if (writeBehind_) writeBehind_->Written(written_);
      return true;
    }
    // Read errno before printing, which may change it. The converted code lets RunCommand tell a
    // full disk from other write failures.
    writeError_ = zm::platform::Win32FromErrno(errno);
    XDeltaPrint("xdelta3: %s: %s: %s\n", "write failed", outputLabel_.c_str(), kErrorText);
    return false;
  }

  // Having no source is a success with *present false; false is returned only when a named source
  // can't be opened or read.
  bool Source(const std::uint8_t** data, std::uint64_t* size, bool* present) override {
    *present = options_.source != nullptr;
    if (!*present) return true;
    if (!pvt_CheckName(options_.source)) return false;
    if (!source_.Open(PathFor(sourceName_, options_.source))) return pvt_OpenFailed("read", options_.source);
    if (source_.Rest(data, size)) {
      // A decode reads its source a block at a time, so the stretches of the
      // source window the diff was made with are all it needs resident.
      // (An encode keeps its source whole: its matches go back and forth.)
      if (source_.mapped() && options_.command == detail::XDeltaCommand::kDecode) {
        // Whole stretches that fit in the source window, at least one: two and a half stretches
        // give 2, and half a stretch gives 0, which is raised to 1.
        const std::uint64_t stretches = options_.sourceWindow / detail::ResidentWindow::kStretch;
        sourceWindow_.emplace(*data, *size, detail::ResidentWindow::kStretch,
                              static_cast<std::size_t>(std::max<std::uint64_t>(stretches, 1)));
      }
      return true;
    }
    if (!options_.quiet) XDeltaPrint("xdelta3: file read failed: read: %s: %s\n", options_.source, kErrorText);
    return false;
  }

  // Does nothing for an encode or an unmapped source, since sourceWindow_ is then empty.
  void SourceBlockTaken(std::uint64_t offset, std::uint64_t size) override {
    if (sourceWindow_) sourceWindow_->Use(offset, size);
  }

  bool WindowStart(std::uint64_t doneOutput) override {
    // Stored before the cancel check, so a run that stops here has still published its last count.
    // The cast wraps: 5368709120 bytes are stored as 1073741824.
    if (progress_) StoreSharedWord(progress_, static_cast<std::uint32_t>(doneOutput));
    return !StopRequested();
  }

  // Only the value 1 stops the run; other values, or a null cancel, let it go on.
  bool StopRequested() override { return cancel_ && LoadSharedWord(cancel_) == 1; }

  // The end of a successful run: an output never written to is still made.
  bool Finish() {
    if (!pvt_OpenOutput()) return false;
    // Standard output and -J leave outputFile_ empty, so there is nothing to close.
    if (!outputFile_.valid()) return true;
    // The write-behind works on this descriptor and has to end before the descriptor is closed.
    writeBehind_.reset();
    // Closing can report a write error that came late, so its result decides whether the run
    // succeeded.
    if (outputFile_.Close()) return true;
    if (!options_.quiet) XDeltaPrint("xdelta3: file %s failed: %s: %s: %s\n", "close", "write", outputLabel_.c_str(), kErrorText);
    return false;
  }

  std::uint32_t writeError() const { return writeError_; }

 private:
  // Returns false in every case, so that callers can write "open || pvt_OpenFailed" and pass the
  // result on.
  bool pvt_OpenFailed(const char* direction, const char* name) {
    if (!options_.quiet) XDeltaPrint("xdelta3: file %s failed: %s: %s: %s\n", "open", direction, name, kErrorText);
    return false;
  }

  bool pvt_CheckName(const char* name) {
    if (name[0] != '\0') return true;
    XDeltaPrint("xdelta3: invalid file name: empty string\n");
    return false;
  }

  // The output is made at its first use: a named file, standard output, or
  // nothing (-J).
  bool pvt_OpenOutput() {
    if (outputOpened_) return true;
    outputOpened_ = true;
    if (options_.noOutput) return true;
    // -c wins even when two names are given; with fewer than two names there is no output name to
    // use.
    if (options_.toStdout || options_.files.size() < 2) {
      outputLabel_ = "(stdout)";
      output_ = STDOUT_FILENO;
      return true;
    }
    const char* name = options_.files[1];
    outputLabel_ = name;
    if (!pvt_CheckName(name)) return false;
    // Without -f the file must be new, and an existing one fails with EEXIST. With -f it may be
    // replaced.
    outputFile_.Reset(detail::OpenForWriting(PathFor(outputName_, name), !options_.force));
    if (!outputFile_.valid()) {
      // errno still belongs to the open above, so no call that might change it may be put in
      // between.
      if (errno == EEXIST) {
        XDeltaPrint("xdelta3: to overwrite output file specify -f: %s\n", name);
        return false;
      }
      return pvt_OpenFailed("write", name);
    }
    output_ = outputFile_.get();
    writeBehind_ = std::make_unique<detail::WriteBehind>(output_);
    return true;
  }

  const detail::XDeltaOptions& options_;
  int* cancel_;
  std::uint32_t* progress_;
  const wchar_t* sourceName_;
  const wchar_t* outputName_;
  detail::InputBytes input_;
  detail::InputBytes source_;
  // Works on the bytes held by source_. Being declared later, it is destroyed first, while those
  // bytes still exist.
  std::optional<detail::ResidentWindow> sourceWindow_;
  std::string inputLabel_;
  std::string outputLabel_;
  zm::platform::FileDescriptor outputFile_;
  // Declared after the file: it ends before the file closes.
  std::unique_ptr<detail::WriteBehind> writeBehind_;
  std::uint64_t written_ = 0;
  // Borrowed descriptor, either outputFile_'s or standard output; -1 means there is no
  // destination.
  int output_ = -1;
  bool outputOpened_ = false;
  std::uint32_t writeError_ = 0;
};

// The settings keep the header pointer itself, so the string must live until the coder has
// finished.
detail::VcdiffSettings SettingsFor(const detail::XDeltaOptions& options, const std::string* header) {
  detail::VcdiffSettings settings;
  settings.encode = options.command != detail::XDeltaCommand::kDecode;
  settings.windowSize = options.windowSize;
  settings.sourceWindow = options.sourceWindow;
  settings.instructionBuffer = options.instructionBuffer;
  settings.duplicatesWindow = options.duplicatesWindow;
  int flags = options.secondary;
  // One option drives two flags: -n makes an encode leave checksums out and a decode skip checking
  // them.
  if (settings.encode) {
    if (options.checksum) flags |= detail::kFlagChecksum;
  } else if (!options.checksum) {
    flags |= detail::kFlagNoChecksumCheck;
  }
  if (options.noCompress || options.level == 0) flags |= detail::kFlagNoCompress;
  settings.flags = flags;
  settings.matcher = detail::MatcherForLevel(options.level);
  // Comes after the choice by level because -C replaces that choice.
  if (options.softMatcher) {
    settings.matcher = detail::kSoftMatcher;
    std::memcpy(settings.softMatcher, options.softMatcherValues, sizeof(settings.softMatcher));
  }
  settings.applicationHeader = header;
  return settings;
}

int RunCommand(const char* const* argv, int* cancel, std::uint32_t* progress, const wchar_t* source,
                   const wchar_t* input, const wchar_t* output) {
  // The program name, then the words of XDELTA, then the caller's words.
  std::vector<std::string> environmentWords;
  if (const char* extra = std::getenv("XDELTA")) {
    std::string word;
    // Splits at spaces only, and the closing zero also ends a word so that the last one is kept.
    // With "-q  -f" the second space finds an empty word and skips it, giving "-q" and "-f".
    for (const char* c = extra;; ++c) {
      if (*c == ' ' || *c == '\0') {
        if (!word.empty()) environmentWords.push_back(word);
        word.clear();
        if (*c == '\0') break;
      } else {
        word.push_back(*c);
      }
    }
  }
  std::vector<const char*> args;
  args.push_back(argv && argv[0] ? argv[0] : "");
  // These pointers refer into environmentWords, which must not grow from here on. The parsed
  // options keep some of them, so the vector also has to outlive the run.
  for (const std::string& word : environmentWords) args.push_back(word.c_str());
  // The caller's words come last, so for plain settings such as the level they override those from
  // XDELTA.
  for (int i = 1; argv && i < kArgumentCount && argv[i]; ++i) args.push_back(argv[i]);

  detail::XDeltaOptions options;
  int status = 0;
  // False does not always mean failure: -V also ends here, with status 0.
  if (!detail::ParseXDeltaOptions(args, options, &status)) return status;
  if (options.command == detail::XDeltaCommand::kConfig) {
    detail::PrintXDeltaConfig();
    return 0;
  }
  // With no command given, the run is an encode.
  const bool encode = options.command != detail::XDeltaCommand::kDecode;

  FrontEndChannel channel(options, cancel, progress, source, output);
  if (!channel.OpenInput(input)) return 1;

  // The application header names the target and the source.
  std::string header;
  if (encode && options.applicationHeader) {
    if (options.applicationHeaderText) {
      header = options.applicationHeaderText;
    } else {
      // With input "1" and source "1" this gives "1//1/"; without a source it gives "1///".
      header = std::string(options.files.empty() ? "" : options.files[0]) + "//" +
               (options.source ? options.source : "") + "/";
    }
  }
  const detail::VcdiffSettings settings =
      SettingsFor(options, encode && options.applicationHeader ? &header : nullptr);

  const auto started = std::chrono::steady_clock::now();
  const detail::VcdiffResult result = detail::RunVcdiff(settings, channel);
  switch (result.end) {
    case detail::VcdiffEnd::kDone:
      break;
    case detail::VcdiffEnd::kCoder:
      XDeltaPrint("xdelta3: %s: %s\n", result.message.c_str(), kErrorText);
      // Only this code reaches the caller unchanged, since the caller tells it apart from other
      // failures. Every other coder error becomes 1.
      if (result.code != kXDeltaInvalidInput) return 1;
      if (!options.quiet) {
        XDeltaPrint("xdelta3: normally this indicates that the source file is incorrect\n");
        XDeltaPrint("xdelta3: please verify the source file with sha1sum or equivalent\n");
      }
      return kXDeltaInvalidInput;
    case detail::VcdiffEnd::kOutput:
      return channel.writeError() == kDiskFull ? kXDeltaDiskFull : 1;
    case detail::VcdiffEnd::kInput:
    case detail::VcdiffEnd::kSource:
      return 1;
  }
  // Comes before the summary because creating or closing the output can still fail.
  if (!channel.Finish()) return 1;
  if (options.verbose > 0 && !options.quiet) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // Output as a share of input: 1000 bytes in and 250 out print 25.00%. Empty input gives 0
    // instead of a division by zero.
    const double percent = result.totalIn ? 100.0 * static_cast<double>(result.totalOut) / result.totalIn : 0.0;
    XDeltaPrint("xdelta3: finished in %lld ms; input %llu output %llu bytes (%0.2f%%)\n",
                static_cast<long long>(elapsed), static_cast<unsigned long long>(result.totalIn),
                static_cast<unsigned long long>(result.totalOut), percent);
  }
  return 0;
}

}  // namespace

int XDeltaCommandLine(const char* const* argv, int* cancel, std::uint32_t* progress, const wchar_t* source,
                      const wchar_t* input, const wchar_t* output) {
  try {
    return RunCommand(argv, cancel, progress, source, input, output);
  } catch (const std::bad_alloc&) {
    XDeltaPrint("xdelta3: malloc: %s\n", kErrorText);
    return 1;
  }
}

}  // namespace keldiff
