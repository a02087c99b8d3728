/*
 * Ends an update run in one of two ways, chosen by what PostResult returns: true leads to the
 * migration notice, false to Finish. Finish works through its steps even when one fails: it looks
 * for the client, sets the launch button, saves the configuration and sets the shutdown timer. A
 * shared flag remembers a reported error, and the tray message is held back because of it. The
 * configuration is taken in short blocks, so most page posts happen while it is not held.
 */
#include "Update/Activities/Completion/UpdateCompletion.h"

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Process/TrayCommands.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/ContentTexts.h"
#include "Platform/Files/NativeFileName.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Activities/Records/UpdateRecords.h"
#include "Update/Notices/LauncherRequests.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::GetConfiguredText;

namespace update_completion {

bool PostResult(bool installedInRun) {
  // The archive list is emptied as each part completes, so the run's own
  // record tells an update that installed something from one that found
  // nothing to do.
  if (installedInRun) {
    PostSetProgressBar(100, L"", L"");
    PostSetStatusMsg(GetConfiguredText(L"UPDATE_STATE_COMPLETE"), PROGRESS_KIND_COMPLETED, 0);
    return false;
  }
  PostSetProgressBar(0, L"", L"");
  PostSetStatusMsg(GetConfiguredText(L"UPDATE_STATE_NO_PATCHES"), PROGRESS_KIND_COMPLETED, 0);
  auto config = zm::utils::LauncherInfoSingle::Instance();
  return config->settings.IsMigrationModeEnabled();
}

void CheckMigration() {
  PostSetProgressButton(PROGRESS_BUTTON_NONE, false);
  PostSetStatusMsg(String::Format(GetConfiguredText(L"UPDATE_STATE_MIGRATION_TO_ZMC_REQUIRED"), L"Sorvo").c_str(),
                   PROGRESS_KIND_MIGRATION_WARNING, 0);
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    // SaveConfiguration takes the configuration for itself, so this block gives it back first. The
    // changed version reaches the file through that save, which also reports its own failure.
    config->SetPartVersion(config->GetContent().GetSystemPartName(), L"unknown");
  }
  update_records::SaveConfiguration();
}

void Finish() {
  // Set by a missing client or a failed save; either one keeps the tray from announcing a success.
  bool errorShown = false;
  const wchar_t* client = zm::utils::LauncherPaths::Instance().GetPaths().GetClientFilePath();
  // The client's name is a Windows name ("sorvo.exe"); the file is its native form.
  const bool clientFound =
      client && zm::utils::SysPathExists(String(zm::platform::NativeFileName(String(client).ToUtf8()).c_str()).c_str());
  // A missing client does not end the method: the launch is still counted and the configuration
  // saved below.
  if (!clientFound) {
    PostSetProgressButton(PROGRESS_BUTTON_RETRY, false);
    PostCloseClientAlert();
    const wchar_t* hint = zm::utils::IsRecoveryAvailable() ? GetConfiguredText(L"APP_ERROR_RUN_INTEGRITY")
                                                           : GetConfiguredText(L"APP_ERROR_REINSTALL_GAME");
    const wchar_t* clientName = zm::utils::LauncherPaths::Instance().GetPaths().GetClientFile();
    const String text = String::Format(GetConfiguredText(L"APP_ERROR_CLIENT_NOT_FOUND"), clientName ? clientName : L"");
    PostCriticalErrorBox(GetConfiguredText(L"SORVO_APP_TITLE"), text.c_str(), hint, L"", 0);
    errorShown = true;
  } else {
    PostSetProgressButton(PROGRESS_BUTTON_NONE, false);
    stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnGameInstallationFinished(); });
  }

  bool completedApp;
  zm::utils::AUTO_UPDATE_TYPE autoUpdate;
  {
    // Both values are read under one hold, so they belong to the same state, and are used after it
    // has ended.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    completedApp = config->GetContent().HasCompletedAppTypePart();
    autoUpdate = config->settings.GetAutoUpdateType();
  }
  PostSetLaunchButtonEnabled(completedApp);

  const wchar_t* configPath = zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath();
  try {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    // The new count and the cleared install mode go to disk in one save. When it throws, config
    // has already left its scope, so the handler formats and posts without holding the
    // configuration. The values set in memory are not rolled back here.
    config->settings.SetLaunchCount(config->settings.GetLaunchCount() + 1);
    config->settings.SetInstallModeEnabled(false);
    config->SaveToFile(configPath ? configPath : L"");
  } catch (const zm::Exception&) {
    const String text = String::Format(GetConfiguredText(L"APP_ERROR_SAVE_CONFIG_FILE"),
                                       zm::utils::MakeUiPathSpan(configPath ? configPath : L""));
    PostCriticalErrorWithFooter(GetConfiguredText(L"SORVO_APP_TITLE"), text.c_str(), 0);
    errorShown = true;
  }

  if (!errorShown && autoUpdate != zm::utils::AUTO_UPDATE_DISABLED && CheckProcessOwner()) {
    SendTrayRequest(zm::ipc::kTrayCommandNotifyUpdateSucceed, String());
  }
  // The timer is set whether or not an error was shown.
  PostModifyShutdownTimer(2);
}

}  // namespace update_completion
