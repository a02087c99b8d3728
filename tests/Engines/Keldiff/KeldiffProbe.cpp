// A program laid out as an installation has it: the diff library and the
// rsync engine's library beside it, found by its run path and by bare name.
// It applies one diff and prints the result code and its text.
//
//   keldiff_probe <source> <target> <diff>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engines/Keldiff/Keldiff.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  auto wide = [](const char* text) { return std::wstring(text, text + std::strlen(text)); };
  keldiff::keldiffInterface* diffs = getKeldiff();
  const int result = diffs->DecodeQuiet(wide(argv[1]).c_str(), wide(argv[2]).c_str(), wide(argv[3]).c_str());
  int length = 0;
  diffs->GetErrorText(result, nullptr, &length);
  std::vector<wchar_t> text(static_cast<std::size_t>(length));
  diffs->GetErrorText(result, text.data(), &length);
  releaseKelDiff(diffs);
  std::printf("%d %ls\n", result, text.data());
  return 0;
}
