// The tray updater program: one instance of the tray updater, host or guest,
// on the process's main loop, which the desktop's notification area shares.
// The desktop's views come from their module, loaded when the host first
// shows its icon or a dialog.

#include "Base/Process/CommandLineOptions.h"
#include "Platform/Messages/MessageLoop.h"
#include "Tray/App/LauncherTrayApp.h"
#include "Tray/Views/ModuleTrayDialogs.h"
#include "Tray/Views/TrayViews.h"

int main(int argc, char** argv) {
  zm::platform::MessageLoop loop{zm::platform::MessageLoop::OnDefaultContext()};
  MainWndStub::Services desktop;
  desktop.createShell = []() -> std::unique_ptr<zm::impl::TrayShell> {
    const TrayViews* views = LoadTrayViews();
    return views ? views->createShell(L"Velmora Game Updater") : nullptr;
  };
  desktop.createIconLoader = []() -> std::unique_ptr<IconLoader> {
    const TrayViews* views = LoadTrayViews();
    return views ? views->createIconLoader() : nullptr;
  };
  desktop.dialogs = CreateModuleTrayDialogs();
  LauncherTrayApp app(loop, zm::utils::JoinCommandLine(argc, argv), desktop);
  if (app.InitInstance()) loop.Run();
  return app.ExitInstance();
}
