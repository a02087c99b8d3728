/*
 * Adds or removes the tray updater's autostart entry by scanning the values of the Run key. Both
 * entry points strip and lower-case the path, fetch key and names through OpenWithNames and put
 * the names to NamesTray, which judges a value by its data. Adding stops at the first match and
 * otherwise writes under the first free name, while removing deletes each match. An error that
 * NamesTray does not pass over ends the call and is its result.
 */
#include "Base/Process/TrayStartup.h"

#include <set>

#include "Base/Log/Log.h"
#include "Base/Process/StartupRegistry.h"

namespace {

using zm::String;
using zm::win32::HRESULT;
using zm::win32::S_OK;
using namespace zm::utils;

// Number 0 stands for the bare title, so there are 1000 candidate names in all.
constexpr int kMaxNumber = 999;

// The Run key and its value names, or the logged reason why not.
HRESULT OpenWithNames(zm::platform::RegistryKey& key, std::set<String>& names) {
  HRESULT hr = OpenRunKey(key);
  // A failed open skips the enumeration, and its code is the one logged and answered.
  if (hr == S_OK) hr = EnumRegistryValueNames(key, names);
  if (hr != S_OK) LogStartupRegistryError(L"check", L"read run key", hr);
  return hr;
}

// Whether the value starts the tray updater: its data, lower-cased and
// without quotes at either end, is the lower-cased path. Values that are no
// text are someone else's; any other failure is logged and answered.
HRESULT NamesTray(const zm::platform::RegistryKey& key, const String& name, const String& lowerPath, bool& names) {
  names = false;
  String data;
  const HRESULT hr = ReadRegistryString(key, name, data);
  // S_OK with names still false lets the caller go on to the next value.
  if (hr == zm::win32::HResultFromWin32(zm::win32::ERROR_INVALID_DATA)) return S_OK;
  if (hr != S_OK) {
    LogStartupRegistryError(L"check", L"read value", hr);
    return hr;
  }
  // Data with arguments after the path does not match, since only quotes at the very ends are
  // removed.
  names = data.Trim(L"\"") == lowerPath;
  return S_OK;
}

String WithoutLongPathPrefix(const String& path) {
  String plain = path;
  plain.TrimLeft(L"\\?");
  return plain;
}

}  // namespace

HRESULT AddTrayToStartup(const String& trayPath) {
  const String path = WithoutLongPathPrefix(trayPath);
  // Lower-cased on a copy, because ToLower changes its object and path must keep its spelling for
  // the value written below.
  const String lowerPath = String(path).ToLower();
  zm::platform::RegistryKey key;
  std::set<String> names;
  if (const HRESULT hr = OpenWithNames(key, names); hr != S_OK) return hr;
  for (const String& name : names) {
    bool ours = false;
    if (const HRESULT hr = NamesTray(key, name, lowerPath, ours); hr != S_OK) return hr;
    // Already there, under whatever name.
    if (ours) return S_OK;
  }
  String freeName;
  // The lowest free number wins: with "sorvo" and "sorvo (2)" taken, "Sorvo (1)" is chosen.
  for (int number = 0; number <= kMaxNumber && freeName.empty(); ++number) {
    const String name = number == 0 ? String(kGameTitle) : String::Format(L"%s (%d)", kGameTitle, number);
    // The set holds lower-cased names, so the candidate is looked up lower-cased but kept in its
    // own spelling.
    if (names.count(String(name).ToLower()) == 0) freeName = name;
  }
  if (freeName.empty()) {
    LogStartupRegistryError(L"modify", L"Allowed startup items limit reached", zm::win32::E_FAIL);
    return zm::win32::E_FAIL;
  }
  zm::platform::SystemError error;
  if (!key.SetValue(freeName, zm::platform::RegistryValue::Text(String::Format(L"\"%s\"", path)), &error)) {
    const HRESULT hr = zm::win32::HResultFromWin32(error.code);
    LogStartupRegistryError(L"modify", L"write value", hr);
    return hr;
  }
  WriteLog(LOG_INFO, L"Tray executable has been added to startup");
  return S_OK;
}

HRESULT RemoveTrayFromStartup(const String& trayPath) {
  const String lowerPath = WithoutLongPathPrefix(trayPath).ToLower();
  zm::platform::RegistryKey key;
  std::set<String> names;
  if (const HRESULT hr = OpenWithNames(key, names); hr != S_OK) return hr;
  bool removed = false;
  for (const String& name : names) {
    bool ours = false;
    if (const HRESULT hr = NamesTray(key, name, lowerPath, ours); hr != S_OK) return hr;
    if (!ours) continue;
    // name is the lower-cased form, so this relies on the registry ignoring case in value names.
    // The loop walks a copied set, which deletions do not disturb.
    if (const HRESULT hr = DeleteRegistryValue(key, name); hr != S_OK) {
      LogStartupRegistryError(L"modify", L"remove value", hr);
      // Values deleted before this point stay deleted.
      return hr;
    }
    removed = true;
  }
  // Finding nothing to remove is a success too, just without a log line.
  if (removed) WriteLog(LOG_INFO, L"Tray executable has been removed from startup");
  return S_OK;
}
