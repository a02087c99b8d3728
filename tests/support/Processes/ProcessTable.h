#pragma once
// Processes a test did not start itself (a program restarting itself, a
// grandchild): whether one has ended, and which run a given program file.

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace zm::testing {

// Gone, or a zombie its parent has not reaped.
inline bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

// The live processes whose executable is the program file.
inline std::vector<pid_t> ProcessesRunning(const std::filesystem::path& program) {
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::canonical(program, error);
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc || error) return found;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error && exe == wanted && !Ended(pid)) found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

}  // namespace zm::testing
