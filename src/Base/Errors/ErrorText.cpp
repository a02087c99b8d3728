/*
 * Unwraps HRESULTs that carry a Windows code, then looks up and formats the system's text for it.
 */
#include "Base/Errors/ErrorText.h"

#include "Platform/Errors/SystemError.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {

bool HresultToWin32(std::int32_t value, std::int32_t& out) {
  if (value == 0) {
    out = 0;
    return true;
  }
  const auto bits = static_cast<std::uint32_t>(value);
  // Bits 16 to 28 are the facility: 0x80070005 has facility 7 and yields 5.
  if (((bits >> 16) & 0x1FFF) == win32::FACILITY_WIN32) {
    out = static_cast<std::int32_t>(bits & 0xFFFF);
    return true;
  }
  return false;
}

String GetSystemErrorText(std::int32_t code) {
  // Preset because HresultToWin32 leaves it untouched on false: a plain 5 is looked up as 5.
  std::int32_t reduced = code;
  HresultToWin32(code, reduced);
  return String(platform::SystemErrorText(static_cast<std::uint32_t>(reduced)).c_str()).Trim(L"\r\n");
}

String FormatErrorCode(const String& prefix, std::int32_t code) {
  const String error = String::Format(L"Error(0x%08lx): %s", code, GetSystemErrorText(code));
  return prefix.empty() ? error : prefix + L". " + error;
}

}  // namespace zm::utils
