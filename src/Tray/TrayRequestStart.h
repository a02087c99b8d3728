#pragma once
// Starting the tray updater program with one request on its command line
// (the request's form: FormatTrayRequest). The arguments go to the system as
// a vector, so nothing in them is read by a shell.

#include <sys/types.h>

#include <cstdint>

#include "Base/Text/String.h"
#include "Platform/WindowsErrors.h"

// Logs "Running tray request: <path> <command line>"; a start that failed
// leaves the error line "Failed to start process" and answers its code.
// With pid and pidfd the caller gets the process and must close the
// descriptor and collect the process; without, it is collected in the
// background.
zm::win32::HRESULT StartTrayProcess(const zm::String& path, const zm::String& commandLine, pid_t* pid = nullptr,
                                    int* pidfd = nullptr);

zm::win32::HRESULT StartTrayRequest(const zm::String& path, std::int32_t protocol, const zm::String& command,
                                    std::uint32_t callerPid, std::uint32_t callerMode, std::int32_t forceTimeout,
                                    const zm::String& extra, pid_t* pid = nullptr, int* pidfd = nullptr);
