/*
 * Starts a child program and, if asked, blocks until it ends and fetches its 32-bit exit word.
 * RunProgramAndWait builds on SpawnProgram; a caller using SpawnProgram directly has to reap the
 * child itself. The word is looked up by pid and start time together with the wait status.
 */
#include "Platform/Processes/ProgramRun.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "Platform/Errors/WindowsErrors.h"
#include "Platform/Processes/ExitWord.h"

extern char** environ;

namespace zm::platform {

bool SpawnProgram(const std::string& path, const std::vector<std::string>& arguments, const std::string& folder,
                  pid_t& pid, SystemError& error) {
  std::vector<std::string> copies;
  copies.push_back(path);
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // Pointers are taken only once copies is complete, as a growing vector would move the strings.
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder changes in the child alone; this process keeps its own.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const int failed = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    error = SystemError::FromErrno(failed);
    return false;
  }
  return true;
}

bool RunProgramAndWait(const std::string& path, const std::vector<std::string>& arguments, const std::string& folder,
                       std::optional<std::uint32_t>& word, SystemError& error) {
  word.reset();
  pid_t pid = 0;
  if (!SpawnProgram(path, arguments, folder, pid, error)) return false;
  // Our child stays until reaped, so its start time can be read even when
  // it already ended; it tells its word file from a later process's.
  const std::optional<std::uint64_t> start = ProcessStartTime(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = SystemError::FromErrno(errno);
      // Still true, as the program did start: the empty word and the error tell that its end could
      // not be read.
      return true;
    }
  }
  if (start) word = TakeExitWord(pid, *start, status);
  if (!word) error = SystemError::FromCode(win32::ERROR_NOT_FOUND);
  return true;
}

}  // namespace zm::platform
