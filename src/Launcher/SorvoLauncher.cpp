// The launcher program: one start of the launcher in the mode its command
// line names, on the process's main loop, which the desktop's toolkit
// shares once a window is shown. The toolkit comes with the views module,
// loaded only then. The exit word is the termination code.

#include <cstdint>
#include <memory>

#include "Base/Log/StageTrace.h"
#include "Base/Process/CommandLineOptions.h"
#include "Launcher/Window/LauncherActivities.h"
#include "Launcher/Window/LauncherEntryButton.h"
#include "Launcher/App/LauncherApp.h"
#include "Launcher/Page/HeadlessPageHost.h"
#include "Launcher/Page/LauncherViews.h"
#include "Platform/Processes/ExitWord.h"
#include "Platform/Messages/MessageLoop.h"
#include "Update/Activities/ActivityCheckUpdates.h"

int main(int argc, char** argv) {
  zm::utils::TraceStage("main");
  std::uint32_t word = 0;
  {
    zm::platform::MessageLoop loop{zm::platform::MessageLoop::OnDefaultContext()};
    ZMLauncherApp::Services services;
    services.createPageHost = [&loop]() -> std::unique_ptr<IPageHost> {
      if (HeadlessPageHostRequested()) return std::make_unique<HeadlessPageHost>(loop);
      const LauncherViews* views = LoadLauncherViews();
      zm::utils::TraceStage("views module loaded");
      std::unique_ptr<IPageHost> host = views ? CreateViewsPageHost(*views) : nullptr;
      zm::utils::TraceStage("page host made");
      return host;
    };
    services.createCheckUpdatesActivity = []() -> std::unique_ptr<Activity> {
      return std::make_unique<ActivityCheckUpdates>();
    };
    services.activities = MakeLauncherActivities();
    services.createTaskbarButton = []() -> std::unique_ptr<TaskbarButton> {
      // A window nobody sees has no place on the task list.
      if (HeadlessPageHostRequested()) return nullptr;
      return CreateDesktopTaskbarButton();
    };
    ZMLauncherApp app(loop, zm::utils::JoinCommandLine(argc, argv), services);
    if (app.InitInstance()) app.Run();
    word = app.ExitInstance();
  }
  zm::platform::ExitProcess(word);
}
