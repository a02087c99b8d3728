// Records its arguments, one per line, in the file that
// VELMORA_TEST_ARGS_FILE names; the file appears whole, by rename.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* target = std::getenv("VELMORA_TEST_ARGS_FILE");
  if (!target) return 1;
  const std::string temporary = std::string(target) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  return std::rename(temporary.c_str(), target) == 0 ? 0 : 1;
}
