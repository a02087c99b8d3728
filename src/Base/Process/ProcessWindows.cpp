/*
 * Searches the lists of running processes and registered windows, and asks a found window to come
 * forward. FindProcessByPath yields a process id that ActivateProcessWindow can take, which in
 * turn relies on FindProcessWindow. Separately, a shared function pointer holds the probe that
 * HasNoMainWindow calls.
 */
#include "Base/Process/ProcessWindows.h"

#include <unistd.h>

#include <atomic>
#include <vector>

#include "Platform/Processes/Processes.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {
namespace {

// Atomic, so one thread can set it while another asks; null until SetMainWindowProbe is called.
std::atomic<bool (*)()> theMainWindowProbe{nullptr};

}  // namespace

std::uint32_t FindProcessByPath(const wchar_t* text) {
  String wanted(text);
  wanted.ToLower();
  const pid_t self = ::getpid();
  for (const platform::ProcessExecutable& process : platform::ListProcessExecutables()) {
    String path(process.path.c_str());
    // A plain substring match: "Tool.exe" finds /opt/tool.exe, but also /opt/mytool.exe.
    if (process.pid != self && path.ToLower().find(wanted) != String::npos) {
      return static_cast<std::uint32_t>(process.pid);
    }
  }
  return 0;
}

std::uint32_t FindProcessWindow(std::uint32_t processId, std::optional<platform::TopLevelWindow>& window) {
  // Cleared first, so an earlier result cannot pass for a new one when the search fails.
  window.reset();
  std::vector<platform::TopLevelWindow> windows;
  platform::SystemError error;
  if (!platform::ListTopLevelWindows(windows, error)) return error.code;
  for (const platform::TopLevelWindow& candidate : windows) {
    if (static_cast<std::uint32_t>(candidate.pid) == processId && candidate.hasChildren) {
      window = candidate;
      return win32::ERROR_SUCCESS;
    }
  }
  return win32::ERROR_NOT_FOUND;
}

std::uint32_t ActivateProcessWindow(std::uint32_t processId) {
  std::optional<platform::TopLevelWindow> window;
  const std::uint32_t found = FindProcessWindow(processId, window);
  if (!window) return found;
  platform::SystemError error;
  return platform::RequestActivation(window->id, error) ? win32::ERROR_SUCCESS : error.code;
}

void SetMainWindowProbe(bool (*hasMainWindow)()) { theMainWindowProbe = hasMainWindow; }

bool HasNoMainWindow() {
  // Read once, so the pointer tested is the pointer called even if the probe is replaced
  // meanwhile.
  bool (*probe)() = theMainWindowProbe;
  return !probe || !probe();
}

}  // namespace zm::utils
