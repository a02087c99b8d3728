/*
 * Answers questions about running processes by comparing their executable or script paths with
 * name endings, and maps launcher switches to caller modes.
 */
#include "Tray/Processes/ProcessQueries.h"

#include <algorithm>
#include <set>
#include <string>

#include "Base/Process/LocationUid.h"
#include "Base/Errors/TerminationCode.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Processes/ProcessImage.h"
#include "Platform/Processes/Processes.h"

using zm::String;

zm::win32::HRESULT GetProcessLocationUidByPid(pid_t pid, String& uid) {
  uid.clear();
  // Never the own process by accident: 0 names it in the base query.
  if (pid <= 0) return zm::win32::HResultFromWin32(zm::win32::ERROR_INVALID_PARAMETER);
  return zm::utils::GetLocationUid(uid, pid);
}

namespace {

// Expects the tails in lower case already and lowers only the path. For "/opt/Game" and the tail
// "game" it compares from position 9 - 4 = 5 and matches.
bool EndsWithOne(const std::string& path, const std::set<String>& tails) {
  String text(path.c_str());
  text.ToLower();
  return std::any_of(tails.begin(), tails.end(), [&](const String& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  });
}

}  // namespace

zm::win32::HRESULT FindRunningProcessesByName(const std::vector<String>& names, bool& found) {
  found = false;
  std::set<String> tails;
  for (const String& name : names) {
    String tail(zm::platform::NativeFileName(name.ToUtf8()).c_str());
    // ToLower here is what lets EndsWithOne ignore case; the set also folds names that differ only
    // in case.
    tails.insert(tail.ToLower());
  }
  std::vector<zm::platform::ProcessExecutable> processes;
  zm::platform::SystemError error;
  if (!zm::platform::ListProcessExecutables(processes, error)) return zm::win32::HResultFromWin32(error.code);
  // Comes after the listing, so a failure to list is reported even when no names were given.
  if (tails.empty()) return zm::win32::S_OK;
  for (const zm::platform::ProcessExecutable& process : processes) {
    // A game started as a script shows as its interpreter.
    std::string script;
    // The script is looked up only when the executable itself did not match. The first match ends
    // the search.
    if (EndsWithOne(process.path, tails) ||
        (zm::platform::InterpreterScript(process.pid, process.path, script) && EndsWithOne(script, tails))) {
      found = true;
      return zm::win32::S_OK;
    }
  }
  return zm::win32::S_OK;
}

// No switch at all is a mode of its own, distinct from an unrecognised one.
std::uint32_t CallerModeFromOption(const String& option) {
  using namespace zm::utils;
  if (option.empty()) return CM_UNSPECIFIED;
  if (option == L"-background") return CM_BACKGROUND;
  if (option == L"-check_updates") return CM_CHECK_UPDATES;
  if (option == L"-openports") return CM_OPEN_PORTS;
  return CM_UNKNOWN;
}
