/*
 * Brings the launcher's configuration from loading to a saved, consistent state. LoadConfiguration
 * reads it through the bootstrap, AfterLoading tidies versions and options, and SaveConfiguration
 * writes it back. The updateApplied argument tells the last two that a ".update" configuration was
 * merged in, and saveAppTypeFile_ carries the wish to rewrite the application type file from
 * loading to saving.
 */
#include "Launcher/App/Startup/StartupConfiguration.h"

#include <vector>

#include "Base/Errors/Exception.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/IntegrityOptions.h"
#include "Launcher/App/Startup/StartupBoxes.h"
#include "Stats/Identifiers.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Install/Plugins/InstallConfiguration.h"
#include "Update/Actions/ServiceQuery/VersionText.h"

using zm::String;
using zm::utils::LauncherInfoSingle;
using zm::utils::LauncherPaths;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

String ConfigFilePath() { return LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath(); }

// The box of a failed save names the file without a long-path prefix.
void ShowSaveFailure(StartupBoxes& boxes, const String& path) {
  String shown = path;
  shown.TrimLeft(L"\\?");
  boxes.ShowCriticalError(String::Format(boxes.LocalizedText(L"APP_ERROR_SAVE_CONFIG_FILE").c_str(), shown), true);
}

}  // namespace

bool StartupConfiguration::LoadConfiguration() {
  const bool result = bootstrap_.LoadConfiguration();
  validSpecification_ = bootstrap_.IsValidSpecification();
  // The flag is only raised here, never lowered, so an earlier request lasts until a save has
  // fulfilled it.
  if (bootstrap_.SaveAppTypeFile()) saveAppTypeFile_ = true;
  // An empty id makes a new one.
  stats::SetSessionId(bootstrap_.SessionId().ToUtf8());
  if (bootstrap_.ManualIntegrityLaunch()) {
    stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.SetManualIntegrityLaunch(); });
  }
  return result;
}

void StartupConfiguration::FilterLanguages(const String& path) { bootstrap_.FilterLanguages(path); }

bool StartupConfiguration::ApplyConfigUpdate() { return bootstrap_.ApplyConfigUpdate(); }

void StartupConfiguration::RemoveInvalidIntegrityOptions() {
  auto config = LauncherInfoSingle::Instance();
  auto& options = config->settings.GetOptions();
  for (const String& option : options.GetAll()) {
    // Options of neither integrity kind are left alone.
    if (!zm::utils::IsIntegrityOption(option) && !zm::utils::IsIntegrityStartedOption(option)) continue;
    String reason;
    // An option goes only when both checks reject it, since a valid option of one kind need not
    // pass the check for the other.
    if (!zm::utils::ValidateIntegrityOption(option, reason, true) &&
        !zm::utils::ValidateIntegrityStartedOption(option, reason, true)) {
      options.Remove(option);
    }
  }
}

void StartupConfiguration::NormalizeVersions() {
  auto config = LauncherInfoSingle::Instance();
  for (const zm::Content::Part& part : config->GetContent().GetParts()) {
    config->SetPartVersion(part.name, ExpandVersionText(part.name, config->GetPartVersion(part.name)));
  }
}

void StartupConfiguration::AfterLoading(bool updateApplied) {
  NormalizeVersions();
  // The merged configuration may differ from what the type file was written for, so that file is
  // due for a save. The ".update" file filtered here is still on disk; SaveConfiguration deletes
  // it later.
  if (updateApplied) {
    saveAppTypeFile_ = true;
    FilterLanguages(ConfigFilePath() + L".update");
  }

  std::vector<zm::Content::Part> forced;
  {
    auto config = LauncherInfoSingle::Instance();
    if (config->settings.GetOptions().HasAll(zm::utils::INSTALL_MODE_FORCE_BINDIFFS)) {
      // The parts are copied out so that the calls after the block run without this configuration
      // handle. Clearing the option makes the request take effect once.
      forced = config->GetContent().GetAvailableParts();
      config->settings.GetOptions().Clear(zm::utils::INSTALL_MODE_FORCE_BINDIFFS);
    }
  }
  // The forced binary diffs become a check of every part on offer.
  for (const zm::Content::Part& part : forced) SetPartIntegrityOption(part.name, true, false);

  // Comes after the forced checks are set, so those options are validated too.
  RemoveInvalidIntegrityOptions();

  auto config = LauncherInfoSingle::Instance();
  auto& settings = config->settings;
  // Automatic updates are switched off whenever their display is not set to show; a setting that
  // is already disabled is not written again.
  if (settings.GetDisplayAutoUpdate() != zm::utils::DISPLAY_AUTO_UPDATE_SHOW &&
      settings.GetAutoUpdateType() != zm::utils::AUTO_UPDATE_DISABLED) {
    settings.SetAutoUpdateType(zm::utils::AUTO_UPDATE_DISABLED);
  }
}

// After an applied update the file is saved twice: first with the apply option set, then, once the
// ".update" file is deleted, with it cleared. The merged settings are thus on disk before their
// source goes. A failure at one step shows a box and skips the rest.
bool StartupConfiguration::SaveConfiguration(bool updateApplied) {
  const String path = ConfigFilePath();
  try {
    auto config = LauncherInfoSingle::Instance();
    if (updateApplied) {
      // Should the start end before the next save, the next one repeats the swaps.
      config->settings.GetOptions().Set(zm::utils::INSTALL_MODE_APPLY_UPDATES);
      config->SaveToFile(path.c_str());
    }
  } catch (const zm::Exception& e) {
    ShowSaveFailure(boxes_, e.GetFile());
    return false;
  }
  if (updateApplied) {
    try {
      // Deleted so that the next start does not find the same update again; without an applied
      // update there is nothing to delete.
      zm::utils::KillFileSafe((path + L".update").c_str());
    } catch (const zm::SysException& e) {
      const String text = String::Format(L"%s: %s", e.What(), e.Message());
      WriteLog(LOG_ERROR, text);
      boxes_.ShowCriticalError(text, true);
      return false;
    }
  }
  try {
    auto config = LauncherInfoSingle::Instance();
    // Cleared on every save, with or without an update. SelfUpdateAtStart::SwapPendingFiles reads
    // this option, so afterwards it swaps files only on "-commit".
    config->settings.GetOptions().Clear(zm::utils::INSTALL_MODE_APPLY_UPDATES);
    WriteLog(LOG_INFO, String::Format(L"Save configuration: path=\"%s\"", path));
    config->SaveToFile(path.c_str());
    config->GetContent().ResetProcessingState();
  } catch (const zm::Exception& e) {
    ShowSaveFailure(boxes_, e.GetFile());
    return false;
  }
  if (saveAppTypeFile_) {
    try {
      auto config = LauncherInfoSingle::Instance();
      zm::Content& content = config->GetContent();
      // The freshly reset state counts nothing as installed and would write
      // the initial type over the saved one: trust the saved type for the save.
      zm::Content::ProcessingStateGuard reset(content);
      content.RestoreProgressFromActiveType();
      content.SaveAppTypeFileOrThrow();
    } catch (const zm::Exception& e) {
      ShowSaveFailure(boxes_, e.GetFile());
      return false;
    }
    // Lowered only after the write succeeded, so a failed one is still due at the next save.
    saveAppTypeFile_ = false;
  }
  return true;
}
