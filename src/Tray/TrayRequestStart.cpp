/*
 * Starts a tray process for a request: StartTrayRequest formats the text, and StartTrayProcess
 * splits it into arguments, launches the program and settles who looks after the child.
 */
#include "Tray/TrayRequestStart.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "Base/Errors/ErrorText.h"
#include "Base/Log/Log.h"
#include "Tray/LauncherStart.h"
#include "Tray/TrayCommandLine.h"

using zm::String;

zm::win32::HRESULT StartTrayProcess(const String& path, const String& commandLine, pid_t* pid, int* pidfd) {
  String program = path;
  program.TrimLeft(L"\\?");
  zm::utils::WriteLog(zm::utils::LOG_INFO, String::Format(L"Running tray request: %s %s", program, commandLine));
  // The request's words are single tokens without blanks.
  std::vector<std::string> arguments;
  const std::string text = commandLine.ToUtf8();
  std::size_t start = text.find_first_not_of(' ');
  // Runs of blanks count as one separator, so "-protocol  1" gives two arguments. Quotes do not
  // hold words together.
  while (start != std::string::npos) {
    const std::size_t end = text.find(' ', start);
    arguments.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? end : text.find_first_not_of(' ', end);
  }
  pid_t started = 0;
  int descriptor = -1;
  zm::platform::SystemError error;
  if (!StartLauncherProcess(program.ToUtf8(), arguments, std::string(), started, descriptor, error)) {
    // On failure the caller's pid and pidfd stay unwritten.
    const zm::win32::HRESULT code = zm::win32::HResultFromWin32(error.code);
    zm::utils::WriteLog(zm::utils::LOG_ERROR, zm::utils::FormatErrorCode(L"Failed to start process", code));
    return code;
  }
  // The child is handed over only if both pointers are given. With just one, neither is written,
  // and the descriptor is closed and the child reaped here.
  if (pid && pidfd) {
    *pid = started;
    *pidfd = descriptor;
  } else {
    if (descriptor >= 0) ::close(descriptor);
    ReapInBackground(started);
  }
  return 0;
}

zm::win32::HRESULT StartTrayRequest(const String& path, std::int32_t protocol, const String& command,
                                    std::uint32_t callerPid, std::uint32_t callerMode, std::int32_t forceTimeout,
                                    const String& extra, pid_t* pid, int* pidfd) {
  return StartTrayProcess(path, FormatTrayRequest(protocol, command, callerPid, callerMode, forceTimeout, extra), pid,
                          pidfd);
}
