#pragma once
// The one error text of a failed shell execution, for the log and the user.

#include <cstdint>

#include "Base/Text/String.h"
#include "Platform/Processes/ShellExecuteInfo.h"

namespace zm::utils {

// The explanation of the shell's result code: the empty text for an unknown
// code below 32, "Success" from 32 on.
String GetShellExecuteErrorText(const platform::ShellExecuteInfo& info);

// With a system error: FormatErrorCode(prefix, error). Without one (0):
// "<prefix>. Error(0x<hInstApp>): <explanation>".
String FormatShellExecuteError(const String& prefix, const platform::ShellExecuteInfo& info, std::int32_t error);

}  // namespace zm::utils
