/*
 * Gives the update activity short questions and switches on the configuration. Most calls go
 * through a temporary from Instance() that lasts until the end of the statement, so two calls in a
 * row may see different states; a decision that needs several values from one state has to read
 * them under one hold.
 */
#include "Update/Activities/Records/UpdateSettings.h"

#include "Base/System/SettingValues.h"
#include "Content/Config/LauncherInfo.h"

using zm::String;
using zm::utils::LauncherInfoSingle;

namespace update_settings {

bool IsApplyUpdatesPending() {
  return LauncherInfoSingle::Instance()->settings.GetOptions().HasAll(zm::utils::INSTALL_MODE_APPLY_UPDATES);
}

std::int32_t LauncherTransport() { return LauncherInfoSingle::Instance()->settings.GetLauncherTransport(); }

bool IsMigrationMode() { return LauncherInfoSingle::Instance()->settings.IsMigrationModeEnabled(); }

bool IsForceUpdaters() {
  return LauncherInfoSingle::Instance()->settings.GetOptions().HasAll(zm::utils::INSTALL_MODE_FORCE_UPDATERS);
}

void ClearForceUpdaters() {
  LauncherInfoSingle::Instance()->settings.GetOptions().Clear(zm::utils::INSTALL_MODE_FORCE_UPDATERS);
}

bool IsPreloadEnabled() {
  // The qualified name reaches the function that judges a state value, not this one.
  return zm::utils::IsPreloadEnabled(LauncherInfoSingle::Instance()->settings.GetPreloadState());
}

bool HasCompletedAppTypePart() { return LauncherInfoSingle::Instance()->GetContent().HasCompletedAppTypePart(); }

bool IsPartCompleted(const String& part) { return LauncherInfoSingle::Instance()->GetContent().IsPartCompleted(part); }

String PartVersion(const String& part) { return LauncherInfoSingle::Instance()->GetPartVersion(part); }

void MakeSystemPartCurrent() {
  // The named variable keeps one hold over both reading the system part's name and setting it.
  auto config = LauncherInfoSingle::Instance();
  config->GetContent().SetCurrentPart(config->GetContent().GetSystemPartName());
}

void ResetProcessingState() { LauncherInfoSingle::Instance()->GetContent().ResetProcessingState(); }

}  // namespace update_settings
