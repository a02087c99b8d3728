/*
 * Builds the set of callbacks through which the main window reaches the application object. None
 * of them captures the application, so the set may be copied and kept for longer than it lives.
 * The restart is the one that asks for no application and goes straight to RestartLauncher.
 */
#include "Launcher/App/ApplicationOfProcess.h"

#include "Launcher/App/LauncherApp.h"
#include "Launcher/App/LauncherRestart.h"

MainWindowApplication ApplicationOfProcess() {
  MainWindowApplication application;
  application.runMode = []() -> std::uint32_t {
    ZMLauncherApp* app = ZMLauncherApp::Instance();
    return app ? static_cast<std::uint32_t>(app->GetRunMode()) : 0;
  };
  application.runsInBackground = [] {
    ZMLauncherApp* app = ZMLauncherApp::Instance();
    return app && app->GetRunMode() == RUN_MODE_BACKGROUND;
  };
  application.storeTerminationCode = [](std::uint32_t word) {
    if (ZMLauncherApp* app = ZMLauncherApp::Instance()) app->SetTerminationCode(word);
  };
  application.releaseClientMutex = [] {
    if (ZMLauncherApp* app = ZMLauncherApp::Instance()) app->ReleaseClientMutex();
  };
  application.acquireClientMutex = [] {
    ZMLauncherApp* app = ZMLauncherApp::Instance();
    // Without an application there is no mutex to be refused, so the answer is yes and the caller
    // can go on.
    return !app || app->AcquireClientMutex();
  };
  application.clientMutexName = ZMLauncherApp::kClientMutexName;
  application.createTimer = [](std::function<void()> callback,
                               std::uint32_t dueTimeMs) -> MainWindowApplication::TimerId {
    ZMLauncherApp* app = ZMLauncherApp::Instance();
    // 0 tells the caller that no timer was made.
    if (!app) return 0;
    // A callback that falls due while the application goes posts nothing.
    return app->CreateTimer(
        [callback = std::move(callback)] {
          // Tested again when the timer fires, as the test above only covered the moment of
          // creation.
          if (ZMLauncherApp::Instance()) callback();
        },
        dueTimeMs);
  };
  application.deleteTimer = [](MainWindowApplication::TimerId timer) {
    // Does nothing once the application is gone.
    if (ZMLauncherApp* app = ZMLauncherApp::Instance()) app->DeleteTimer(timer);
  };
  application.restart = [](bool apply, const wchar_t* version, const std::function<void()>& deleteActivities) {
    return RestartLauncher(apply, version, deleteActivities);
  };
  return application;
}
