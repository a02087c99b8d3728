#pragma once
// How a tray instance ends after a crash or an exception nobody caught: the
// log line and the exit word of "close after unhandled exception"
// (0x01000006), never a restart. Every instance starts with the base
// library's close filter; the host, the one the user sees, also tells the
// user in a message box before it ends.

#include "Platform/Processes/CrashSignals.h"

// The first filter of every instance (zm::utils::OnUnhandledExceptionClose).
void InstallTrayCrashFilter();

// The host's filter in place of the first one.
void InstallHostCrashFilter();

// Logs the exception, shows "An unhandled exception is occured." captioned
// "Sorvo - Critical Error" with OK and the error icon, then ends the process
// with 0x01000006. Async-signal-safe; does not return.
[[noreturn]] void TopLevelExceptionFilter(const zm::platform::CrashInfo& info);
