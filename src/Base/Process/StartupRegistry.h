#pragma once
// The small registry operations behind the tray updater's autostart: the
// current user's Run key, one string value per program started at log-on.
// Every operation answers an HRESULT and none throws.

#include <set>

#include "Base/Text/String.h"
#include "Platform/Registry/Registry.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {

// The game's full title, the name of the tray updater's value in the Run key.
constexpr const wchar_t kGameTitle[] = L"Sorvo";

// Opens the Run key for reading and changing (0x2001F); the holder's earlier
// key is replaced only on success. A missing key is not created: 0x80070002.
win32::HRESULT OpenRunKey(platform::RegistryKey& key);

// A REG_SZ or REG_EXPAND_SZ value (not expanded), lower-cased; out is left
// alone on failure. Other types and malformed data give ERROR_INVALID_DATA.
win32::HRESULT ReadRegistryString(const platform::RegistryKey& key, const String& name, String& out);

win32::HRESULT DeleteRegistryValue(platform::RegistryKey& key, const String& name);

// Empties names, then adds every value name of the key, lower-cased.
win32::HRESULT EnumRegistryValueNames(const platform::RegistryKey& key, std::set<String>& names);

// Logs the warning "Couldn't <verb> startup registry configuration.. Error(...)";
// verb is "check" while reading the key, "modify" while changing it.
void LogStartupRegistryError(const wchar_t* verb, const wchar_t* step, win32::HRESULT code);

}  // namespace zm::utils
