#pragma once
// What the update work asks of the launcher application beyond the page:
// a restart of the launcher some time from now, and a note to the tray
// updater. The restart travels as posted messages; the tray note goes
// through whatever the application hands in (the update library cannot
// start the tray program itself). Without a handler the note is only
// logged.

#include <cstdint>
#include <functional>

#include "Base/Text/String.h"

// Posts ZM_ON_SHOW_RESTARTMSG at once and, delayMs later from a one-shot
// timer, ZM_ON_RESTART_LAUNCHER_EVT with the flag and the version (none
// when null).
void ScheduleLauncherRestart(std::uint32_t delayMs, bool apply, const wchar_t* version);

struct TrayRequestHandlers {
  // True when the process runs as the session's user (or either is unknown).
  std::function<bool()> checkProcessOwner;
  // Starts the tray updater with the command and extra text.
  std::function<void(const zm::String& command, const zm::String& extra)> send;
};

// Empty handlers take them back. Any thread.
void SetTrayRequestHandlers(TrayRequestHandlers handlers);
bool CheckProcessOwner();
void SendTrayRequest(const zm::String& command, const zm::String& extra);
