/*
 * Turns calls on a registry key into HRESULTs and checks the raw bytes that come back. OpenRunKey
 * supplies a key that the read, delete and enumerate functions take. Texts and value names are
 * handed out lower-cased, so callers must compare them with lower-cased text. Failures are logged
 * only through LogStartupRegistryError, which the caller has to call.
 */
#include "Base/Process/StartupRegistry.h"

#include "Base/Errors/ErrorText.h"
#include "Base/Log/Log.h"

namespace zm::utils {
namespace {

using platform::RegistryKey;
using platform::RegistryValue;
using platform::SystemError;

constexpr std::uint32_t kRunKeyAccess = 0x2001F;
// The buffers the values are read into, in UTF-16 units.
constexpr std::size_t kBufferUnits = 32767;

win32::HRESULT FromError(const SystemError& error) { return win32::HResultFromWin32(error.code); }

}  // namespace

win32::HRESULT OpenRunKey(RegistryKey& key) {
  RegistryKey opened;
  SystemError error;
  if (!opened.Open(platform::kRunKeyPath, kRunKeyAccess, &error)) return FromError(error);
  key = opened;
  return win32::S_OK;
}

win32::HRESULT ReadRegistryString(const RegistryKey& key, const String& name, String& out) {
  RegistryValue value;
  SystemError error;
  if (!key.QueryValue(name, value, &error)) return FromError(error);
  // A unit is two bytes, so the limit is 65534 bytes, terminator included.
  if (value.data.size() > kBufferUnits * 2) return win32::HResultFromWin32(win32::ERROR_MORE_DATA);
  if (value.type != platform::reg::REG_SZ && value.type != platform::reg::REG_EXPAND_SZ) {
    return win32::HResultFromWin32(win32::ERROR_INVALID_DATA);
  }
  String text;
  // A value without any bytes is accepted as the empty text, although it has no terminator.
  if (!value.data.empty()) {
    const std::size_t size = value.data.size();
    // The data must be whole UTF-16 units ending in a zero unit. It is not empty here and an odd
    // size is rejected first, so size is at least 2 when the last two bytes are read.
    if (size % 2 != 0 || value.data[size - 2] != 0 || value.data[size - 1] != 0) {
      return win32::HResultFromWin32(win32::ERROR_INVALID_DATA);
    }
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      // Low byte first: the bytes 41 00 give 0x0041, the letter A.
      const auto unit = static_cast<wchar_t>(value.data[i] | (value.data[i + 1] << 8));
      // The text ends at the first zero unit; whatever follows an embedded one is dropped.
      if (unit == 0) break;
      text += unit;
    }
  }
  out = text.ToLower();
  return win32::S_OK;
}

win32::HRESULT DeleteRegistryValue(RegistryKey& key, const String& name) {
  SystemError error;
  return key.DeleteValue(name, &error) ? win32::S_OK : FromError(error);
}

win32::HRESULT EnumRegistryValueNames(const RegistryKey& key, std::set<String>& names) {
  names.clear();
  std::vector<std::wstring> found;
  SystemError error;
  if (!key.EnumValueNames(found, &error)) return FromError(error);
  for (const std::wstring& name : found) {
    // 32766 units still pass, 32767 do not. On this failure names keeps the entries added so far.
    if (name.size() >= kBufferUnits) return win32::HResultFromWin32(win32::ERROR_MORE_DATA);
    names.insert(String(name).ToLower());
  }
  return win32::S_OK;
}

void LogStartupRegistryError(const wchar_t* verb, const wchar_t* /*step*/, win32::HRESULT code) {
  WriteLog(LOG_WARNING, FormatErrorCode(String::Format(L"Couldn't %s startup registry configuration.", verb), code));
}

}  // namespace zm::utils
