/*
 * Wraps the platform's user name queries as HRESULT functions. Both go through QueryName, which
 * receives the platform function as a pointer, so clearing, error translation and lower-casing are
 * the same for each.
 */
#include "Base/Process/IdentityQueries.h"

#include <string>

#include "Base/Errors/ErrorText.h"
#include "Base/Log/Log.h"
#include "Platform/System/UserNames.h"

namespace zm::utils {
namespace {

win32::HRESULT QueryName(bool (*query)(std::string&, platform::SystemError*), String& out) {
  // Cleared first, so a failed query leaves an empty name and not the caller's old text.
  out.clear();
  std::string name;
  platform::SystemError error;
  if (!query(name, &error)) return win32::HResultFromWin32(error.code);
  out = String(name.c_str()).ToLower();
  return win32::S_OK;
}

}  // namespace

win32::HRESULT QueryProcessUserName(String& out) { return QueryName(platform::ProcessUserName, out); }

win32::HRESULT QuerySessionUserName(String& out) { return QueryName(platform::SessionUserName, out); }

void ReportIdentityFailure(const wchar_t* what, win32::HRESULT hr) {
  WriteLog(LOG_WARNING, FormatErrorCode(String::Format(L"Failed to retrieve %s;", what), hr));
}

}  // namespace zm::utils
