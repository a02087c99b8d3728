#include "Update/Actions/Integrity/ListedFiles/IntegrityList.h"

#include <limits>

// A line reads as: leading carriage returns, line feeds, tabs and form
// feeds; the path (any characters but white space other than the space);
// white space; the size; white space; the checksum; and, after white space,
// the mark "missing" in any case. The path reaches as far to the right as
// the rest still reads so, which is what a greedy pattern would pick; read
// here in one pass, so no line can cost more than its length.
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsPathCharacter(char c) { return c == ' ' || !IsBlank(c); }

bool IsLeadingBlank(char c) { return c == '\r' || c == '\n' || c == '\t' || c == '\f'; }

struct Word {
  const char* begin = nullptr;
  const char* end = nullptr;
};

// Up to max words of [begin, end), split at any white space; the count of
// all of them.
std::size_t SplitWords(const char* begin, const char* end, Word* words, std::size_t max) {
  std::size_t count = 0;
  for (const char* at = begin; at < end;) {
    while (at < end && IsBlank(*at)) ++at;
    if (at == end) break;
    const char* start = at;
    while (at < end && !IsBlank(*at)) ++at;
    if (count < max) words[count] = Word{start, at};
    ++count;
  }
  return count;
}

bool IsMissingMark(const Word& word) {
  static const char kMark[] = "missing";
  if (static_cast<std::size_t>(word.end - word.begin) != sizeof kMark - 1) return false;
  for (std::size_t i = 0; i < sizeof kMark - 1; ++i) {
    char c = word.begin[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kMark[i]) return false;
  }
  return true;
}

// Where the path ends when `words` of the fields lie in the path's run
// [path, run): before the space that precedes the last `words` words of
// the run; nullptr when the run has too few or the path would be empty.
const char* PathEndLeaving(const char* path, const char* run, std::size_t words) {
  if (words == 0) return run;
  const char* at = run;
  for (std::size_t found = 0; found < words; ++found) {
    while (at > path && at[-1] == ' ') --at;
    if (at == path) return nullptr;
    while (at > path && at[-1] != ' ') --at;
  }
  // at starts the field; a space must precede it and leave a path before.
  return at - 1 > path ? at - 1 : nullptr;
}

// The last word of [begin, end); empty when there is none.
Word LastWord(const char* begin, const char* end) {
  const char* stop = end;
  while (stop > begin && IsBlank(stop[-1])) --stop;
  const char* start = stop;
  while (start > begin && !IsBlank(start[-1])) --start;
  return Word{start, stop};
}

int DigitValue(char c, int base) {
  int value = base;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// The leading digits; a value beyond 32 bits stays at the largest one.
std::uint32_t LeadingNumber(const Word& field, int base) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t value = 0;
  for (const char* c = field.begin; c != field.end; ++c) {
    const int digit = DigitValue(*c, base);
    if (digit < 0) break;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > kMax) return static_cast<std::uint32_t>(kMax);
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

bool ParseIntegrityListLine(const char* begin, const char* end, IntegrityListLine& out) {
  const char* path = begin;
  while (path < end && IsLeadingBlank(*path)) ++path;
  // The path cannot reach past its run of path characters; what follows the
  // run starts with white space other than a space, or is the line's end.
  const char* run = path;
  while (run < end && IsPathCharacter(*run)) ++run;
  if (run == path) return false;
  const std::size_t tailWords = SplitWords(run, end, nullptr, 0);
  if (tailWords > 3) return false;
  // After the path come two fields, or three when the last is the mark;
  // the fewer the path leaves to the fields, the longer it is.
  const char* pathEnd = tailWords <= 2 ? PathEndLeaving(path, run, 2 - tailWords) : nullptr;
  bool missing = false;
  if (!pathEnd && IsMissingMark(LastWord(path, end))) {
    pathEnd = PathEndLeaving(path, run, 3 - tailWords);
    missing = pathEnd != nullptr;
  }
  if (!pathEnd) return false;
  Word fields[2];
  SplitWords(pathEnd, end, fields, 2);
  out.path.assign(path, pathEnd);
  out.size = LeadingNumber(fields[0], 10);
  out.checksum = LeadingNumber(fields[1], 16);
  out.missing = missing;
  return true;
}
