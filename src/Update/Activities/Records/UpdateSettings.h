#pragma once
// What the update activity reads and sets in the configuration besides
// its records; each call holds the configuration's lock for itself alone.

#include <cstdint>

#include "Base/Text/String.h"

namespace update_settings {

// A restart meant to apply an update has not happened yet.
bool IsApplyUpdatesPending();
std::int32_t LauncherTransport();
bool IsMigrationMode();
bool IsForceUpdaters();
void ClearForceUpdaters();
bool IsPreloadEnabled();
bool HasCompletedAppTypePart();
bool IsPartCompleted(const zm::String& part);
zm::String PartVersion(const zm::String& part);
void MakeSystemPartCurrent();
void ResetProcessingState();

}  // namespace update_settings
