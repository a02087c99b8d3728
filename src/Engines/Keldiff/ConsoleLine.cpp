/*
 * Converts a line to UTF-8 and sends it with its newline in one fwrite.
 */
#include "Engines/Keldiff/ConsoleLine.h"

#include <cstdio>
#include <string>

namespace keldiff {

void WriteConsoleLine(const zm::String& text) {
  std::string line = text.ToUtf8();
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace keldiff
