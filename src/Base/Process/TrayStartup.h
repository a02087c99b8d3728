#pragma once
// The tray updater in the current user's log-on programs: a value of the
// Run key named with the game's title ("Sorvo", or "Sorvo (n)" with n from
// 1 to 999 when another program has that name), its data the tray updater's
// path in double quotes. Failures and success are logged.

#include "Base/Text/String.h"
#include "Platform/Errors/WindowsErrors.h"

// Does nothing when a value already names this tray updater.
zm::win32::HRESULT AddTrayToStartup(const zm::String& trayPath);

// Removes every value that names this tray updater.
zm::win32::HRESULT RemoveTrayFromStartup(const zm::String& trayPath);
