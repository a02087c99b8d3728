// The entry of the launcher's views module: what the program asks of the
// desktop once it makes its window.

#include "Launcher/Page/LauncherViews.h"
#include "Launcher/Ui/WebKitPageHost.h"

namespace {

std::unique_ptr<IPageHost> MakeDesktopPageHost() { return CreateWebKitPageHost(); }

}  // namespace

extern "C" const LauncherViews* SorvoLauncherViews() {
  static const LauncherViews views{&MakeDesktopPageHost};
  return &views;
}
