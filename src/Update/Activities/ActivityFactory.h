#pragma once
// The activities by the names the main window keeps them under
// ("ActivityUpdate", "ActivityDynamicContent", "ActivityCheckUpdates").

#include <memory>

#include "Base/Text/String.h"
#include "Update/Activities/Activity.h"

// A new activity of that name; null for a name no activity has.
std::unique_ptr<Activity> CreateActivity(const zm::String& name);
