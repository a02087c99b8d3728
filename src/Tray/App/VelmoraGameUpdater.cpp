// The tray updater program: one instance of the tray updater, host or guest,
// on the process's main loop, which the desktop's notification area shares.

#include "Base/Process/CommandLineOptions.h"
#include "Platform/Messages/MessageLoop.h"
#include "Tray/App/LauncherTrayApp.h"
#include "Tray/Ui/NotificationArea.h"

int main(int argc, char** argv) {
  zm::platform::MessageLoop loop{zm::platform::MessageLoop::OnDefaultContext()};
  MainWndStub::Services desktop;
  desktop.createShell = [] { return CreateNotificationAreaShell(L"Velmora Game Updater"); };
  desktop.createIconLoader = [] { return CreateResourceIconLoader(); };
  desktop.dialogs = CreateDesktopTrayDialogs();
  LauncherTrayApp app(loop, zm::utils::JoinCommandLine(argc, argv), desktop);
  if (app.InitInstance()) loop.Run();
  return app.ExitInstance();
}
