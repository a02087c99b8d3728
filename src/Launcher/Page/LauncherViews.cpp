#include "Launcher/Page/LauncherViews.h"

#include "Base/Process/ViewsModule.h"

const LauncherViews* LoadLauncherViews() {
  static const LauncherViews* const views = []() -> const LauncherViews* {
    auto* entry = reinterpret_cast<decltype(&SorvoLauncherViews)>(
        zm::utils::FindViewsEntry(kLauncherViewsModule, kLauncherViewsFunction));
    return entry ? entry() : nullptr;
  }();
  return views;
}
