#pragma once
// The launcher's side of the tray updater: one request per start of the
// tray program, and the tray's autostart value kept in line with the
// auto-update setting. Every sender asks CheckProcessOwner first
// (Base/Process/ProcessOwner.h) and sends nothing when it answers false.

#include <cstdint>

#include "Base/Text/String.h"
#include "Platform/Errors/WindowsErrors.h"

// Starts this installation's tray updater with "-protocol 1 -command
// <command> -caller_pid <own pid>", the caller mode when not 0 and the
// extra text; does not wait for it. Callers ignore the result.
zm::win32::HRESULT SendTrayRequest(const zm::String& command, std::uint32_t callerMode,
                                   const zm::String& extra = zm::String());

// Removes the tray updater from the log-on programs when automatic updates
// are disabled, adds it otherwise. The configuration's lock is released
// before the registry is touched. Callers ignore the result.
zm::win32::HRESULT UpdateTrayStartup();

// The tray program of this installation as the system names its file.
zm::String TrayProgramPath();
