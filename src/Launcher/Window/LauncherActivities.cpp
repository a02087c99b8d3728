/*
 * Fills the factory table with lambdas that capture nothing, so the table may be copied and may
 * outlive its maker.
 */
#include "Launcher/Window/LauncherActivities.h"

#include "Update/Activities/ActivityDynamicContent.h"
#include "Update/Activities/ActivityUpdate.h"

LauncherActivities MakeLauncherActivities() {
  LauncherActivities activities;
  activities.createUpdate = []() -> std::unique_ptr<Activity> { return std::make_unique<ActivityUpdate>(); };
  activities.createDynamicContent = [](const zm::String& url) -> std::unique_ptr<Activity> {
    auto activity = std::make_unique<ActivityDynamicContent>();
    activity->SetUrl(url.c_str());
    return activity;
  };
  activities.isPreloadStage = [](Activity& update) {
    // The cast tests the real type: an activity of another class gives null and so counts as not
    // preloading.
    const auto* activity = dynamic_cast<const ActivityUpdate*>(&update);
    return activity && activity->pvt_IsPreloadStage();
  };
  return activities;
}
