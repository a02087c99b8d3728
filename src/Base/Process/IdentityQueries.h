#pragma once
// The user names of the running process, lower-cased, as HRESULT queries.

#include "Base/Text/String.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {

// The user the process runs as.
win32::HRESULT QueryProcessUserName(String& out);
// The user who owns the login session of the process.
win32::HRESULT QuerySessionUserName(String& out);

// Logs the warning "Failed to retrieve <what>;. Error(0x...): <text>".
void ReportIdentityFailure(const wchar_t* what, win32::HRESULT hr);

}  // namespace zm::utils
