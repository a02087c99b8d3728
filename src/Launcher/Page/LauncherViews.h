#pragma once
// The launcher's desktop views as their module hands them over. The program
// links no window library: the module, beside the program, brings the
// toolkit and the web engine when the program first makes a window, so the
// windowless modes start without them.

#include <memory>

#include "Launcher/Page/PageHost.h"

struct LauncherViews {
  // The page host on the desktop; null (logged) when no display can be
  // opened.
  std::unique_ptr<IPageHost> (*createPageHost)();
};

// The module's file beside the program and the function it exports.
inline constexpr char kLauncherViewsModule[] = "SorvoLauncherViews.so";
inline constexpr char kLauncherViewsFunction[] = "SorvoLauncherViews";
extern "C" const LauncherViews* SorvoLauncherViews();

// A page host of the views. The first is made with the web engine's switches
// that the views need in the environment, as the engine reads them once,
// then; they leave it again at once, so the programs the launcher starts (the
// game first) get the user's environment. A switch the user set is kept.
std::unique_ptr<IPageHost> CreateViewsPageHost(const LauncherViews& views);

// The views of the module beside the program, loaded on the first call;
// null (logged) when the module is missing or does not load.
const LauncherViews* LoadLauncherViews();
