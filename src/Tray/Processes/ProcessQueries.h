#pragma once
// What the tray updater asks about other processes: the installation folder
// a process runs from (by its location uid), whether any game client or
// launcher runs, and the caller mode of a launcher switch.

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "Base/Text/String.h"
#include "Platform/Errors/WindowsErrors.h"

// The location uid of the folder of another process's executable, made as
// the launcher makes its own; 0x80070005 for a process of another user.
zm::win32::HRESULT GetProcessLocationUidByPid(pid_t pid, zm::String& uid);

// Sets found when a running process's executable path, or for a script
// interpreter the script it runs, ends with one of the file names (case
// ignored; no separator needed before the name, so "xsorvo.exe" counts for
// "sorvo.exe"). Names are Windows file names, mapped to this platform's as
// they meet the system. Processes that cannot be read are skipped; when the
// processes cannot be listed at all, the failure is returned and callers
// take it for a running game.
zm::win32::HRESULT FindRunningProcessesByName(const std::vector<zm::String>& names, bool& found);

// "" 0, "-check_updates" 2, "-background" 3, "-openports" 4, anything else 1
// (exact, with case).
std::uint32_t CallerModeFromOption(const zm::String& option);
