/*
 * Each name is compared with the class's own kName, so a lookup follows a renamed constant; the
 * match is exact in case, and the caller owns the result.
 */
#include "Update/Activities/ActivityFactory.h"

#include "Update/Activities/ActivityCheckUpdates.h"
#include "Update/Activities/ActivityDynamicContent.h"
#include "Update/Activities/ActivityUpdate.h"

std::unique_ptr<Activity> CreateActivity(const zm::String& name) {
  if (name == ActivityUpdate::kName) return std::make_unique<ActivityUpdate>();
  if (name == ActivityDynamicContent::kName) return std::make_unique<ActivityDynamicContent>();
  if (name == ActivityCheckUpdates::kName) return std::make_unique<ActivityCheckUpdates>();
  return nullptr;
}
