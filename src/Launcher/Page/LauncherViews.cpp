#include "Launcher/Page/LauncherViews.h"

#include <cstdlib>

#include "Base/Process/ViewsModule.h"

namespace {

// The page never composites (its settings say so), so the engine's probe of
// the graphics stack for shared GPU buffers is only a wait: a quarter of a
// second at start-up where there is no GPU.
constexpr char kNoGpuBuffersVariable[] = "WEBKIT_DISABLE_DMABUF_RENDERER";

}  // namespace

std::unique_ptr<IPageHost> CreateViewsPageHost(const LauncherViews& views) {
  // Once per process, before the toolkit starts its threads: adding a
  // variable copies the environment's table (the first time, freeing
  // nothing), and taking it out only moves entries within that table, so a
  // thread reading the environment meanwhile reads valid memory.
  static bool tried = false;
  const bool add = !tried && !std::getenv(kNoGpuBuffersVariable);
  tried = true;
  if (add) ::setenv(kNoGpuBuffersVariable, "1", 0);
  std::unique_ptr<IPageHost> host = views.createPageHost();
  if (add) ::unsetenv(kNoGpuBuffersVariable);
  return host;
}

const LauncherViews* LoadLauncherViews() {
  static const LauncherViews* const views = []() -> const LauncherViews* {
    auto* entry = reinterpret_cast<decltype(&SorvoLauncherViews)>(
        zm::utils::FindViewsEntry(kLauncherViewsModule, kLauncherViewsFunction));
    return entry ? entry() : nullptr;
  }();
  return views;
}
