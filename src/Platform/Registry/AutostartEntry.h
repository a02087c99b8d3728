#pragma once
// Programs started at login: each value of the Run key has an XDG autostart
// entry, $XDG_CONFIG_HOME/autostart/velmora-<file-safe lower-cased value
// name>.desktop, so the desktop starts what the key names.

#include <string>

#include "Platform/Errors/SystemError.h"

namespace zm::platform {

// The entry file of a Run-key value name (UTF-16 units).
bool AutostartEntryPath(const std::wstring& valueName, std::string& path, SystemError* error = nullptr);

// Writes the entry for a Run-key value whose data is commandLine (a program
// path, quoted or not, and its arguments); an empty command line removes it.
bool WriteAutostartEntry(const std::wstring& valueName, const std::wstring& commandLine,
                         SystemError* error = nullptr);

// Removes the entry; one that is not there is fine.
bool RemoveAutostartEntry(const std::wstring& valueName, SystemError* error = nullptr);

// The Exec line of a command line: every argument quoted for a desktop
// entry, the program's name mapped to its native file; empty for a command
// line without a program.
std::string DesktopExecLine(const std::string& commandLine);

}  // namespace zm::platform
