/*
 * Passes a 32-bit exit word from an ending process to a reader through a small file in the runtime
 * folder. PrepareExitChannel works out the paths while allocation is still allowed, and
 * PublishExitWord later uses only those fixed buffers and plain system calls. Writer and reader
 * build the same file name from pid and start time, so a reused pid does not pick up another
 * process's word. TakeExitWord consumes the file and falls back to the wait status.
 */
#include "Platform/Processes/ExitWord.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Platform/Files/RuntimeFolder.h"

namespace zm::platform {
namespace {

constexpr time_t kStaleAfterSeconds = 3600;

// Filled by PrepareExitChannel so that publishing needs no allocation.
char g_wordPath[4096];
char g_tempPath[4096];

std::string ExitFolder() {
  std::string runtime;
  if (!GetRuntimeFolder(runtime)) return std::string();
  const std::string folder = runtime + "/exitcode";
  return EnsurePrivateFolder(folder) ? folder : std::string();
}

std::string WordFileName(const std::string& folder, pid_t pid, std::uint64_t startTime) {
  return folder + "/" + std::to_string(pid) + "-" + std::to_string(startTime);
}

// Words nobody collected (the launcher started by hand writes one too).
void RemoveStaleWords(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat info {};
    // Symbolic links are not followed and so fail the regular-file test; they stay in place.
    // Temporary files left by an interrupted publish age out here like finished words.
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        now - info.st_mtime > kStaleAfterSeconds) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

}  // namespace

std::optional<std::uint64_t> ProcessStartTime(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  // The command name may hold blanks and parentheses: fields follow the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // The loop makes 19 passes, for fields 3 to 21, and each skips blanks and then one field. It
  // stops on the blank before field 22, which strtoull skips by itself. A line that ends too early
  // gives nothing.
  const char* p = text.c_str() + close + 1;
  // Field 3 (state) is the first after ')'; the start time is field 22.
  for (int field = 3; field < 22; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
    if (!*p) return std::nullopt;
  }
  char* end = nullptr;
  const unsigned long long value = std::strtoull(p, &end, 10);
  if (end == p) return std::nullopt;
  return value;
}

void PrepareExitChannel() {
  const std::string folder = ExitFolder();
  const auto start = ProcessStartTime(::getpid());
  if (folder.empty() || !start) return;
  RemoveStaleWords(folder);
  const std::string path = WordFileName(folder, ::getpid(), *start);
  const std::string temp = path + ".tmp";
  // The temporary name is the longer of the two by four characters, so this one check covers both
  // buffers.
  if (temp.size() >= sizeof g_tempPath) return;
  std::memcpy(g_tempPath, temp.c_str(), temp.size() + 1);
  // Copied last because PublishExitWord takes a non-empty g_wordPath as the sign that the channel
  // is ready.
  std::memcpy(g_wordPath, path.c_str(), path.size() + 1);
}

void PublishExitWord(std::uint32_t word) noexcept {
  if (!g_wordPath[0]) return;
  char text[10];
  // Eight hex digits, highest first, formatted by hand because printf-style functions are not
  // async-signal-safe. For 0xC0000005 the first shift is 28 and gives 'C', the last is 0 and gives
  // '5'.
  for (int i = 0; i < 8; ++i) text[i] = "0123456789ABCDEF"[(word >> (28 - 4 * i)) & 0xF];
  text[8] = '\n';
  const int fd = ::open(g_tempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // A short write counts as failure and the temporary file is removed, so a partly written word is
  // never renamed into place.
  const bool written = ::write(fd, text, 9) == 9;
  ::close(fd);
  if (written) {
    ::rename(g_tempPath, g_wordPath);
  } else {
    ::unlink(g_tempPath);
  }
}

void ExitProcess(std::uint32_t word) {
  PublishExitWord(word);
  std::exit(static_cast<int>(word & 0xFF));
}

void TerminateProcess(std::uint32_t word) noexcept {
  PublishExitWord(word);
  ::_exit(static_cast<int>(word & 0xFF));
}

std::optional<std::uint32_t> TakeExitWord(pid_t pid, std::uint64_t startTime, std::optional<int> waitStatus) {
  const std::string folder = ExitFolder();
  if (!folder.empty()) {
    const std::string path = WordFileName(folder, pid, startTime);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      char text[16] = {0};
      // The buffer takes more than the nine expected bytes, so that a longer file shows by its
      // length and is refused below. The file is removed whether or not its content is valid.
      const ssize_t length = ::read(fd, text, sizeof text - 1);
      ::close(fd);
      ::unlink(path.c_str());
      if (length == 9 && text[8] == '\n') {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, 16);
        // The conversion must stop exactly at the newline: "C0G00005" stops after two characters
        // and is refused.
        if (end == text + 8) return static_cast<std::uint32_t>(value);
      }
    }
  }
  // A child killed by a signal has no exit status, so without a file it yields nothing.
  if (waitStatus && WIFEXITED(*waitStatus)) return static_cast<std::uint32_t>(WEXITSTATUS(*waitStatus));
  return std::nullopt;
}

}  // namespace zm::platform
