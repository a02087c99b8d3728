#pragma once
// How the main window gets its activities: the program names the update
// and dynamic-content activities it runs, so the window needs to know them
// only through the Activity interface. A missing factory (or a null
// answer) means there is no such activity.

#include <functional>
#include <memory>

#include "Base/Text/String.h"

class Activity;

struct LauncherActivities {
  // A new, not started update activity; its name is "ActivityUpdate".
  std::function<std::unique_ptr<Activity>()> createUpdate;
  // A new, not started dynamic-content activity for the URL; its name is
  // "ActivityDynamicContent".
  std::function<std::unique_ptr<Activity>(const zm::String& url)> createDynamicContent;
  // Whether the update activity is still in its preload stage; false when
  // not given.
  std::function<bool(Activity& update)> isPreloadStage;
};

// The launcher's own: ActivityUpdate and ActivityDynamicContent.
LauncherActivities MakeLauncherActivities();
