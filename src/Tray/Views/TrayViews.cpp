/*
 * Looks up the module's exported entry once and keeps the answer, null included, for all later
 * calls.
 */
#include "Tray/Views/TrayViews.h"

#include "Base/Process/ViewsModule.h"

const TrayViews* LoadTrayViews() {
  static const TrayViews* const views = []() -> const TrayViews* {
    auto* entry = reinterpret_cast<decltype(&VelmoraGameUpdaterViews)>(
        zm::utils::FindViewsEntry(kTrayViewsModule, kTrayViewsFunction));
    return entry ? entry() : nullptr;
  }();
  return views;
}
