#pragma once
// Starting the tray updater program with one request on its command line,
// as the launcher and the tray's own host hand-over do. The arguments go to
// the system as a vector, so nothing in them is read by a shell.

#include <sys/types.h>

#include <cstdint>

#include "Base/Text/String.h"
#include "Platform/Errors/WindowsErrors.h"

// The writer's form: "-protocol <n> -command <word>", then " -caller_pid",
// " -caller_mode" and " -force_timeout" with their values when not 0, then a
// blank and extra when extra is not empty ("-upgraded").
zm::String FormatTrayRequest(std::int32_t protocol, const zm::String& command, std::uint32_t callerPid,
                             std::uint32_t callerMode, std::int32_t forceTimeout, const zm::String& extra = zm::String());

// Logs "Running tray request: <path> <command line>"; a start that failed
// leaves the error line "Failed to start process" and answers its code.
// With pid and pidfd the caller gets the process and must close the
// descriptor and collect the process; without, it is collected in the
// background. path is the program's file as the system names it.
zm::win32::HRESULT StartTrayProcess(const zm::String& path, const zm::String& commandLine, pid_t* pid = nullptr,
                                    int* pidfd = nullptr);

zm::win32::HRESULT StartTrayRequest(const zm::String& path, std::int32_t protocol, const zm::String& command,
                                    std::uint32_t callerPid, std::uint32_t callerMode, std::int32_t forceTimeout,
                                    const zm::String& extra, pid_t* pid = nullptr, int* pidfd = nullptr);
