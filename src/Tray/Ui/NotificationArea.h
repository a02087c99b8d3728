#pragma once
// The notification area of this desktop for the tray updater: its icon as a
// status-notifier item (an XEmbed tray icon where no status-notifier host
// runs), balloons as desktop notifications whose click is reported to the
// icon's window like a click on a balloon, and icons read from the program's
// icon resources. Everything here runs on the UI thread, which runs the
// GLib main loop.

#include <memory>

#include "Base/Text/String.h"
#include "Tray/Icon/IconCache.h"
#include "Tray/Icon/NotifyIcon.h"
#include "Tray/Dialogs/TrayDialogs.h"

// Null when the desktop cannot be reached (no display).
std::unique_ptr<zm::impl::TrayShell> CreateNotificationAreaShell(const zm::String& applicationName);

// The tray's dialogs as windows of this desktop; without a display, the
// headless ones.
std::unique_ptr<TrayDialogs> CreateDesktopTrayDialogs();

// Icons are the image of the icon resource nearest to the asked size,
// scaled to it.
std::unique_ptr<IconLoader> CreateResourceIconLoader();
