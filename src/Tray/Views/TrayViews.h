#pragma once
// The tray updater's desktop views as their module hands them over. The
// program links no window library: the module, beside the program, brings
// the toolkit, the status-notifier item and the desktop notifications when
// the program first shows its icon or a dialog.

#include <memory>

#include "Base/Text/String.h"
#include "Tray/Dialogs/TrayDialogs.h"
#include "Tray/Icon/IconCache.h"
#include "Tray/Icon/NotifyIcon.h"

struct TrayViews {
  // The notification area; null when the desktop cannot be reached.
  std::unique_ptr<zm::impl::TrayShell> (*createShell)(const zm::String& applicationName);
  // Icons read from the program's icon resources.
  std::unique_ptr<IconLoader> (*createIconLoader)();
  // The dialogs as windows; without a display, the headless ones.
  std::unique_ptr<TrayDialogs> (*createDialogs)();
};

// The module's file beside the program and the function it exports.
inline constexpr char kTrayViewsModule[] = "VelmoraGameUpdaterViews.so";
inline constexpr char kTrayViewsFunction[] = "VelmoraGameUpdaterViews";
extern "C" const TrayViews* VelmoraGameUpdaterViews();

// The views of the module beside the program, loaded on the first call;
// null (logged) when the module is missing or does not load.
const TrayViews* LoadTrayViews();
