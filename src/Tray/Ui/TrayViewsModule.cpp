// The entry of the tray updater's views module: what the program asks of
// the desktop once it shows its icon or a dialog.

#include "Tray/Ui/NotificationArea.h"
#include "Tray/Views/TrayViews.h"

extern "C" const TrayViews* VelmoraGameUpdaterViews() {
  static const TrayViews views{&CreateNotificationAreaShell, &CreateResourceIconLoader, &CreateDesktopTrayDialogs};
  return &views;
}
