/*
 * Builds a command line for the tray updater and starts the program with it. StartTrayRequest
 * joins the two halves: FormatTrayRequest makes the text, and StartTrayProcess logs it, cuts it
 * into words and starts the process. The two depend on each other, since blanks are the only
 * separators and quotes have no special meaning. Whether the caller passes both pid and pidfd
 * decides who collects the child.
 */
#include "Base/Process/TrayRequest.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "Base/Errors/ErrorText.h"
#include "Base/Log/Log.h"
#include "Platform/Processes/Processes.h"
#include "Platform/Processes/ProgramRun.h"

using zm::String;

String FormatTrayRequest(std::int32_t protocol, const String& command, std::uint32_t callerPid,
                         std::uint32_t callerMode, std::int32_t forceTimeout, const String& extra) {
  // Protocol 2, command sync, caller 41, mode 0, time-out 0 and extra "-upgraded" give "-protocol
  // 2 -command sync -caller_pid 41 -upgraded".
  String text = String::Format(L"-protocol %d -command %s", protocol, command);
  if (callerPid != 0) text += String::Format(L" -caller_pid %u", callerPid);
  if (callerMode != 0) text += String::Format(L" -caller_mode %u", callerMode);
  if (forceTimeout != 0) text += String::Format(L" -force_timeout %d", forceTimeout);
  if (!extra.empty()) text += L" " + extra;
  return text;
}

zm::win32::HRESULT StartTrayProcess(const String& path, const String& commandLine, pid_t* pid, int* pidfd) {
  String program = path;
  // The argument is a set of characters, not a prefix: \\?\C:\Tray.exe becomes C:\Tray.exe.
  program.TrimLeft(L"\\?");
  zm::utils::WriteLog(zm::utils::LOG_INFO, String::Format(L"Running tray request: %s %s", program, commandLine));
  // The request's words are single tokens without blanks.
  std::vector<std::string> arguments;
  const std::string text = commandLine.ToUtf8();
  std::size_t start = text.find_first_not_of(' ');
  // Runs of blanks are skipped, so no empty argument arises; a text that is empty or all blanks
  // leaves the vector empty.
  while (start != std::string::npos) {
    const std::size_t end = text.find(' ', start);
    // The last word has no blank after it: end is npos, substr takes the rest, and the loop then
    // stops.
    arguments.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? end : text.find_first_not_of(' ', end);
  }
  pid_t started = 0;
  zm::platform::SystemError error;
  // Both pointers are needed; with just one of them the child is not kept and nothing is written
  // through it.
  const bool kept = pid && pidfd;
  // A kept child is the caller's to collect; any other is collected in the background.
  const bool ok = kept ? zm::platform::SpawnProgram(program.ToUtf8(), arguments, std::string(), started, error)
                       : zm::platform::StartProgram(program.ToUtf8(), arguments, started, error);
  // Returns before the outputs are touched, so *pid and *pidfd keep their old values on failure.
  if (!ok) {
    const zm::win32::HRESULT code = zm::win32::HResultFromWin32(error.code);
    zm::utils::WriteLog(zm::utils::LOG_ERROR, zm::utils::FormatErrorCode(L"Failed to start process", code));
    return code;
  }
  if (kept) {
    *pid = started;
    // Opened before anyone could reap the child, so it names this process.
    *pidfd = zm::platform::OpenProcessDescriptor(started);
  }
  return 0;
}

zm::win32::HRESULT StartTrayRequest(const String& path, std::int32_t protocol, const String& command,
                                    std::uint32_t callerPid, std::uint32_t callerMode, std::int32_t forceTimeout,
                                    const String& extra, pid_t* pid, int* pidfd) {
  return StartTrayProcess(path, FormatTrayRequest(protocol, command, callerPid, callerMode, forceTimeout, extra), pid,
                          pidfd);
}
