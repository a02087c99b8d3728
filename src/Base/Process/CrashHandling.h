#pragma once
// What the launcher does when a thread crashes or an exception escapes: log
// it, optionally offer a restart, and end at once with a termination code
// that tells the tray updater and the log it was a crash.

#include <cstdint>

#include "Base/Text/String.h"
#include "Base/Errors/TerminationCode.h"
#include "Platform/Processes/CrashSignals.h"

namespace zm::utils {

// The Windows constant that names an exception code; "unknown" for others.
const wchar_t* ExceptionCodeName(std::uint32_t code);

// "Unexpected exception: code=<name> flags=<n> addr=<n>".
String DescribeSehException(const platform::CrashInfo& info);

// Logs "Termination. <code text>" and ends the process at once with the
// code as its exit word; nothing else runs. Safe in a signal handler.
[[noreturn]] void Terminate(const TerminationCode& code);

// Filters for platform::InstallCrashFilter. Close ends with reason 6;
// Restart asks the user first and, on OK, starts the launcher again with
// "-restart" and ends with reason 7.
[[noreturn]] void OnUnhandledExceptionClose(const platform::CrashInfo& info);
[[noreturn]] void OnUnhandledExceptionRestart(const platform::CrashInfo& info);

}  // namespace zm::utils
