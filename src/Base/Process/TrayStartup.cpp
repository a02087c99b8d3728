#include "Base/Process/TrayStartup.h"

#include <set>

#include "Base/Log/Log.h"
#include "Base/Process/StartupRegistry.h"

namespace {

using zm::String;
using zm::win32::HRESULT;
using zm::win32::S_OK;
using namespace zm::utils;

constexpr int kMaxNumber = 999;

// The Run key and its value names, or the logged reason why not.
HRESULT OpenWithNames(zm::platform::RegistryKey& key, std::set<String>& names) {
  HRESULT hr = OpenRunKey(key);
  if (hr == S_OK) hr = EnumRegistryValueNames(key, names);
  if (hr != S_OK) LogStartupRegistryError(L"check", L"read run key", hr);
  return hr;
}

// True when the value holds the quoted path (compared lower-cased).
bool NamesTray(const zm::platform::RegistryKey& key, const String& name, const String& quotedPath) {
  String data;
  return ReadRegistryString(key, name, data) == S_OK && data == String(quotedPath).ToLower();
}

}  // namespace

HRESULT AddTrayToStartup(const String& trayPath) {
  zm::platform::RegistryKey key;
  std::set<String> names;
  if (const HRESULT hr = OpenWithNames(key, names); hr != S_OK) return hr;
  const String quoted = String::Format(L"\"%s\"", trayPath);
  String freeName;
  for (int number = 0; number <= kMaxNumber; ++number) {
    const String name = number == 0 ? String(kGameTitle) : String::Format(L"%s (%d)", kGameTitle, number);
    if (names.count(String(name).ToLower()) == 0) {
      if (freeName.empty()) freeName = name;
    } else if (NamesTray(key, name, quoted)) {
      return S_OK;
    }
  }
  if (freeName.empty()) {
    LogStartupRegistryError(L"modify", L"Allowed startup items limit reached", zm::win32::E_FAIL);
    return zm::win32::E_FAIL;
  }
  zm::platform::SystemError error;
  if (!key.SetValue(freeName, zm::platform::RegistryValue::Text(quoted), &error)) {
    const HRESULT hr = zm::win32::HResultFromWin32(error.code);
    LogStartupRegistryError(L"modify", L"write value", hr);
    return hr;
  }
  WriteLog(LOG_INFO, L"Tray executable has been added to startup");
  return S_OK;
}

HRESULT RemoveTrayFromStartup(const String& trayPath) {
  zm::platform::RegistryKey key;
  std::set<String> names;
  if (const HRESULT hr = OpenWithNames(key, names); hr != S_OK) return hr;
  const String quoted = String::Format(L"\"%s\"", trayPath);
  for (const String& name : names) {
    if (!NamesTray(key, name, quoted)) continue;
    if (const HRESULT hr = DeleteRegistryValue(key, name); hr != S_OK) {
      LogStartupRegistryError(L"modify", L"remove value", hr);
      return hr;
    }
  }
  WriteLog(LOG_INFO, L"Tray executable has been removed from startup");
  return S_OK;
}
