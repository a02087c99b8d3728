#pragma once
// The lines of a part's integrity list: a byte text, one file per line,
// "<path> <size> <Adler-32 in hex> [missing]" with white space between the
// fields. The path may hold spaces, so it ends where the rest of the line
// still reads as the other fields; with tabs between the fields that is the
// first tab.

#include <cstddef>
#include <cstdint>
#include <string>

struct IntegrityListLine {
  // As written in the list (UTF-8), separators of either kind.
  std::string path;
  // The leading digits of their fields (0 when there are none), at most
  // 0xFFFFFFFF.
  std::uint32_t size = 0;
  std::uint32_t checksum = 0;
  // The line carries the mark "missing" (any case): the server does not
  // offer the file.
  bool missing = false;
};

// The line (without its line feed; a carriage return is taken as white
// space) read into out; false when it is no list line.
bool ParseIntegrityListLine(const char* begin, const char* end, IntegrityListLine& out);

// Calls visit(line) for every list line of the body, in order; lines end at
// a line feed and the last one needs none.
template <typename Visit>
void ForEachIntegrityListLine(const char* data, std::size_t size, Visit&& visit) {
  if (!data) return;
  const char* end = data + size;
  IntegrityListLine line;
  for (const char* begin = data; begin < end;) {
    const char* stop = begin;
    while (stop < end && *stop != '\n') ++stop;
    if (ParseIntegrityListLine(begin, stop, line)) visit(line);
    begin = stop + 1;
  }
}
