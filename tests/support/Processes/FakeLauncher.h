#pragma once
// The fake launcher (tests/support/Processes/FakeLauncher.cpp) from the test's side:
// copies of it under Windows file names, their plans and their records.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Files/NativeFileName.h"

namespace zm::testing {

struct FakeLauncherRun {
  int pid = 0;
  std::string cwd;
  std::vector<std::string> args;
};

class FakeLauncher {
 public:
  // A copy of the fake launcher program in folder under the native form of
  // a Windows file name ("SorvoLauncher.exe" becomes "SorvoLauncher").
  FakeLauncher(const std::filesystem::path& program, const std::filesystem::path& folder,
               const std::string& windowsName)
      : path_(folder / platform::NativeFileName(windowsName)) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(program, path_, std::filesystem::copy_options::overwrite_existing);
    ::chmod(path_.c_str(), 0755);
  }

  const std::filesystem::path& path() const { return path_; }

  // Replaces the plan; lines as FakeLauncher.cpp describes them.
  void Plan(const std::string& lines) const { std::ofstream(path_.string() + ".plan", std::ios::trunc) << lines; }

  std::vector<FakeLauncherRun> Runs() const {
    std::vector<FakeLauncherRun> runs;
    std::ifstream in(path_.string() + ".runs");
    std::string line;
    while (std::getline(in, line)) {
      const std::string key = line.substr(0, line.find(' '));
      const std::string value = line.size() > key.size() ? line.substr(key.size() + 1) : std::string();
      if (key == "run") {
        runs.emplace_back();
        runs.back().pid = std::stoi(value);
      } else if (!runs.empty() && key == "cwd") {
        runs.back().cwd = value;
      } else if (!runs.empty() && key == "arg") {
        runs.back().args.push_back(value);
      }
    }
    return runs;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace zm::testing
