/*
 * Writes an update's progress into the configuration and its files. The three save functions share
 * a pattern: take the configuration inside a try block, save, and on an exception log it, tell the
 * page and return false. They differ in recovery: SaveConfiguration restores the progress,
 * SyncAppTypeFile just turns the launch button off, and SaveAppTypeFile decides by how far the
 * active type has come. ApplyAnswer and RecordPartVersion call none of these saves themselves.
 */
#include "Update/Activities/Records/UpdateRecords.h"

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/IntegrityOptions.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/ContentTexts.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::GetConfiguredText;
using zm::utils::LOG_ERROR;
using zm::utils::WriteLog;

namespace {

String AppTypeFilePath() {
  const wchar_t* work = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc();
  return String::Format(L"%s/%s", work ? work : L"", L"app_type.xml");
}

void PostSaveFailure(const String& path) {
  ShowUpdateFailedState(GetConfiguredText(L"UPDATE_STATE_CANCELED"));
  const String text = String::Format(GetConfiguredText(L"APP_ERROR_SAVE_CONFIG_FILE"), zm::utils::MakeUiPathSpan(path));
  PostCriticalErrorWithFooter(GetConfiguredText(L"UPDATE_PROCESS"), text.c_str(), 0);
}

void LogAppTypeFailure(const zm::Exception& error) {
  WriteLog(LOG_ERROR,
           String::Format(L"Can't save application type file. what: %s, msg: %s", error.What(), error.Message()));
}

}  // namespace

namespace update_records {

bool RestoreAfterFailure() {
  stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnErrorOccurred(c.GetProcessCode()); });
  bool restored;
  {
    // The block ends before the page is told, so the posts run without this hold on the
    // configuration.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    restored = config->GetContent().RestoreProgressFromActiveType();
  }
  if (restored) PostUpdateContentList();
  RefreshLaunchButtonEnabled();
  return restored;
}

bool SyncAppTypeFile() {
  try {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    config->GetContent().SyncAppTypeFile();
    return true;
  } catch (const zm::Exception& error) {
    LogAppTypeFailure(error);
    PostSaveFailure(AppTypeFilePath());
    PostLaunchButtonState(false);
    return false;
  }
}

bool SaveConfiguration() {
  const wchar_t* path = zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath();
  try {
    // The hold ends when the exception leaves the try block, before RestoreAfterFailure takes the
    // configuration again.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    config->SaveToFile(path ? path : L"");
    return true;
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR,
             String::Format(L"Can't save configuration. what: %s, msg: %s", error.What(), error.Message()));
    RestoreAfterFailure();
    PostSaveFailure(path ? path : L"");
    return false;
  }
}

bool SaveAppTypeFile() {
  try {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    config->GetContent().SaveAppTypeFileOrThrow();
    return true;
  } catch (const zm::Exception& error) {
    LogAppTypeFailure(error);
    PostSaveFailure(AppTypeFilePath());
    String last;
    {
      auto config = zm::utils::LauncherInfoSingle::Instance();
      last = config->GetContent().GetLastAppTypePart();
    }
    // When the active type is ahead of the last application-type part, the progress is left as it
    // is and launching is turned off. Otherwise the progress goes back to the active type's, as
    // after other failures.
    if (zm::utils::IsActiveTypeAheadOfPart(last)) {
      PostLaunchButtonState(false);
    } else {
      RestoreAfterFailure();
      RefreshLaunchButtonEnabled();
    }
    return false;
  }
}

void ApplyAnswer(zm::PatchInfo& info) {
  bool completedApp;
  bool retryCleared = false;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    zm::Content& content = config->GetContent();
    // The mark is set both ways: a part that the answer no longer calls latest loses its
    // completion. HasCompletedAppTypePart is asked after this loop so that it sees the new marks.
    for (const String& part : content.GetPartNames()) content.SetPartCompleted(part, info.IsPartLatest(part));
    content.SetCurrentPart(info.GetTarget());
    completedApp = content.HasCompletedAppTypePart();
    // The comparison needs the new current part, so it has to follow SetCurrentPart.
    if (config->settings.GetRetryRecord().text == content.GetCurrentPartName()) {
      config->settings.SetRetryRecord(zm::utils::LauncherInfo::RetryRecord());
      retryCleared = true;
    }
  }
  PostLaunchButtonState(completedApp);
  if (retryCleared) PostModifyShutdownTimer(0);
}

void RecordPartVersion(const String& part, const String& version) {
  auto config = zm::utils::LauncherInfoSingle::Instance();
  // A version that differs from the one noted by IntegrityBeforeUpdate also ends that part's
  // deferral.
  config->SetPartVersion(part, version);
  if (zm::utils::IsIntegrityRequestedForPart(part)) {
    zm::utils::LauncherOptions& options = config->settings.GetOptions();
    // The requested option is replaced by the started one, so the two do not stand side by side
    // for this part.
    options.Remove(zm::utils::MakeIntegrityOption(part));
    options.Insert(zm::utils::MakeIntegrityStartedOption(part));
  }
}

}  // namespace update_records
