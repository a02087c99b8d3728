#pragma once
// Files, tools and captured output for the diff library's tests.

#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/Processes/ChildProcess.h"
#include "support/TempFolder.h"

namespace zm::testing {

inline std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// A changed copy: short runs rewritten in place, a block moved to the end,
// and new bytes appended, as a new version of a game file looks.
inline std::string EditedCopy(const std::string& base, int edits, std::size_t appended, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string copy = base;
  for (int i = 0; i < edits && copy.size() > 64; ++i) {
    const std::size_t at = random() % (copy.size() - 64);
    for (std::size_t k = 0; k < 32; ++k) copy[at + k] = static_cast<char>(random() & 0xFF);
  }
  if (copy.size() > 4096) {
    const std::string moved = copy.substr(copy.size() / 3, copy.size() / 8);
    copy.erase(copy.size() / 3, copy.size() / 8);
    copy += moved;
  }
  copy += RandomBytes(appended, seed + 1);
  return copy;
}

inline std::wstring Wide(const std::filesystem::path& path) {
  const std::string narrow = path.string();
  return std::wstring(narrow.begin(), narrow.end());  // test paths are ASCII
}

// Runs a tool found on PATH with its output discarded; its exit code.
inline int RunTool(std::vector<std::string> args) { return RunQuietly(std::move(args)); }

// Everything written to stdout or stderr (by any code of the process) while
// the object lives.
class CapturedOutput {
 public:
  explicit CapturedOutput(int fd) : fd_(fd) {
    std::fflush(nullptr);
    file_ = std::tmpfile();
    saved_ = ::dup(fd_);
    ::dup2(::fileno(file_), fd_);
  }
  ~CapturedOutput() { pvt_Restore(); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Ends the capture and gives what was written.
  std::string Take() {
    pvt_Restore();
    return text_;
  }

 private:
  void pvt_Restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
    std::rewind(file_);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file_)) > 0) text_.append(buffer, n);
    std::fclose(file_);
  }

  int fd_;
  int saved_ = -1;
  std::FILE* file_ = nullptr;
  std::string text_;
};

// The two engine libraries side by side in one folder, as an installation
// (with the DeltaMAX stand-in added) has them.
class EngineFolder {
 public:
  EngineFolder(bool withRsync = true, bool withDeltaMax = true) {
    if (withRsync) std::filesystem::create_symlink(RSYNC_LIBRARY, folder_ / "librsync.so");
    if (withDeltaMax) std::filesystem::create_symlink(DELTAMAX_LIBRARY, folder_ / "DeltaMAX.so");
  }
  // With the trailing separator the library puts the names after.
  std::wstring prefix() const { return Wide(folder_.path()) + L"/"; }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  TempFolder folder_;
};

}  // namespace zm::testing
