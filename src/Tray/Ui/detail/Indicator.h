#pragma once
// The notification-area item. Where no indicator host runs, the item shows
// as a status icon in an XEmbed notification area. The library's own status
// icon is renamed after it is embedded, which makes GTK build its window
// anew and leaves GDK's count of frozen updates unbalanced (a
// "gdk_window_thaw_toplevel_updates" critical at every start); this item's
// status icon is never renamed and otherwise behaves alike.

#include <libayatana-appindicator/app-indicator.h>

namespace zm::tray::detail {

// A new item, as app_indicator_new with no icon and the status category.
AppIndicator* NewIndicator(const char* id);

}  // namespace zm::tray::detail
