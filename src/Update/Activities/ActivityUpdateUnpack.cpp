// The update activity's unpacking stage: the downloaded archives of the
// current part are unpacked into their work folders. An archive unpacked
// completely gets its marker (an empty file), so a later run, after an
// interrupted install, registers it as unpacked and only measures it; a
// corrupt archive is sent back for download.

#include <cstdint>

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/WholeFile.h"
#include "Base/Log/Log.h"
#include "Content/ContentTexts.h"
#include "Content/PatchFolder.h"
#include "Engines/Archive/ExtractResult.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Foundation/Alerts/FileAlerts.h"
#include "Update/Actions/Foundation/Alerts/UnpackAlerts.h"
#include "Update/Actions/Unpack/ActionUnpack.h"
#include "Update/Activities/ActivityUpdate.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::GetConfiguredText;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

// The extractor's kind for an archive whose data cannot be read.
constexpr std::int32_t kCorruptArchive = zm::archive::EXTRACT_KIND_ARCHIVE;

// The alert carries the package number in its context pointer: the pointer's value is the number,
// for example 2, and it must not be dereferenced. The cast goes through intptr_t because a pointer
// may be wider than 32 bits.
std::int32_t PackageIdOf(const zm::Alert& alert) {
  return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(alert.GetContext()));
}

// Both the downloaded flag and the volumes' state are put back, so that the archive does not count
// as present when the next run looks for something to download.
void MarkForDownload(const zm::PatchInfo::ArchivePtr& archive) {
  archive->SetVolumesDownloaded(false);
  archive->SetVolumesState(zm::PatchInfo::ArchiveVolumeFile::VFS_HTTP);
}

}  // namespace

// Chooses one message for the whole stage. A full disk comes before a corrupt archive, and with
// neither flag set, as after a marker that could not be written, the general unpacking text is
// shown.
void ActivityUpdate::pvt_PostUnpackFailure(bool diskFull, bool extractFailed) {
  ShowUpdateFailedState(GetConfiguredText(L"UPDATE_STATE_CANCELED"));
  RefreshLaunchButtonEnabled();
  const String title = pvt_GetTargetTitle();
  if (diskFull) {
    const String text = String::Format(GetConfiguredText(L"APP_ERROR_DISK_FULL1"), zm::utils::GetPathDriveRoot(GetPatchFolder()));
    PostCriticalErrorWithFooter(title.c_str(), text.c_str(), 3);
  } else if (extractFailed) {
    PostWarningBox(title.c_str(), GetConfiguredText(L"UPDATE_ERROR_7ZIP_EXTRACT"));
  } else {
    PostCriticalErrorWithFooter(title.c_str(), GetConfiguredText(L"UPDATE_ERROR_UNPACK_PATCH"), 3);
  }
  stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnErrorOccurred(3); });
}

// Registers all archives or none. The action is built in a local and handed to action_ after the
// last archive was accepted; at the first refusal the loop stops, the list is emptied and the
// local action is destroyed on return.
bool ActivityUpdate::pvt_BeginUnpack(bool& finished) {
  // No system error boxes to suppress here.
  const String part = pvt_GetTargetName();
  auto action = std::make_unique<ActionUnpack>(part);
  bool corrupt = false;
  bool failed = false;
  for (const zm::PatchInfo::ArchivePtr& archive : info_.GetArchives()) {
    // pvt_Unpack writes its marker to this same path, so the two places must keep asking for it in
    // the same way.
    const String marker = archive->GetUnpackDir(part);
    // The marker is an empty file; a folder of that name (left by older
    // runs) counts as well.
    const bool already = zm::utils::SysPathExists(marker.c_str());
    if (already) stats::ReportToCollector([](stats::StatisticsCollector& c) { c.MarkInterrupted(); });
    const std::int32_t id = action->AddPackage(archive, archive->GetWorkFolder(part), already);
    // The number -1 is a refusal, with the reason waiting as an alert. There may be no alert, in
    // which case the cast gives null and the log line falls back to empty texts.
    if (id == -1) {
      failed = true;
      const zm::AlertPtr alert = action->PopAlert();
      const auto* error = dynamic_cast<const unpack_error*>(alert.get());
      if (error && error->GetErrorKind() == kCorruptArchive) {
        // Only the corrupt kind sends the archive back. An archive refused for another reason
        // keeps its download, since fetching it again would not help.
        MarkForDownload(archive);
        extractError_ = true;
        corrupt = true;
        WriteLog(LOG_ERROR, String::Format(L"7-Zip extract error in patch \"%s\"", archive->GetBaseName()));
      } else {
        WriteLog(LOG_ERROR, String::Format(L"open patch file. name: \"%s\", what: %s, wsg: %s",
                                           archive->GetDescription(), alert ? alert->What() : L"",
                                           alert ? alert->Message() : String()));
      }
      break;
    }
    // Later alerts carry just this number, so the map is the way back from an alert to its
    // archive.
    packages_[id] = archive;
    stats::ReportToCollector([](stats::StatisticsCollector& c) { c.SetUpdateStatsPending(); });
    WriteLog(LOG_INFO, String::Format(L"open patch file. name=\"%s\", size=%.0f, uncompressed_size=%.0f",
                                      archive->GetBaseName(), static_cast<double>(archive->GetTotalSize()),
                                      static_cast<double>(action->GetPackageSize(id))));
  }
  if (failed) {
    packages_.clear();
    ShowUpdateFailedState(GetConfiguredText(L"UPDATE_STATE_CANCELED"));
    RefreshLaunchButtonEnabled();
    const String title = pvt_GetTargetTitle();
    if (corrupt) {
      PostWarningBox(title.c_str(), GetConfiguredText(L"UPDATE_ERROR_7ZIP_EXTRACT"));
    } else {
      PostCriticalErrorWithFooter(title.c_str(), GetConfiguredText(L"UPDATE_ERROR_UNPACK_PATCH"), 3);
    }
    stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnErrorOccurred(3); });
    finished = true;
    return false;
  }
  // From here on action_ is set, which keeps pvt_Unpack from registering the archives again at its
  // next call.
  action_ = std::move(action);
  PostSetProgressBar(0, L"", L"");
  PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  PostSetStatusMsg(String::Format(L"%s %s", pvt_GetTargetTitle(), GetConfiguredText(L"UPDATE_TARGET_STATE_UNPACK_INIT")).c_str(),
                   PROGRESS_KIND_UNPACKING, 0);
  tracker_.Reset();
  return true;
}

// Called once per step. It steps the action, works through its alerts, shows progress and drops
// the action at the end. True with finished false asks for another call; false means that the
// failure has already been reported to the user.
bool ActivityUpdate::pvt_Unpack(bool& finished) {
  finished = false;
  if (!action_ && !pvt_BeginUnpack(finished)) return false;

  action_->Step();
  bool ok = true;
  bool diskFull = false;
  bool extractFailed = false;
  const String part = pvt_GetTargetName();
  // Empties the alert queue after each step, so several archives completed in one step all get
  // their markers. The first failure ends the loop and leaves the remaining alerts unread, as the
  // action is dropped anyway.
  while (ok) {
    const zm::AlertPtr alert = action_->PopAlert();
    if (!alert) break;
    if (alert->Category() == zm::Alert::kCategoryNotification &&
        dynamic_cast<const unpack_complete_alert*>(alert.get())) {
      const auto found = packages_.find(PackageIdOf(*alert));
      if (found == packages_.end()) continue;
      // A copy of the pointer, not a reference: the map entry is erased below, while the log line
      // after it still needs the archive.
      const zm::PatchInfo::ArchivePtr archive = found->second;
      const String marker = archive->GetUnpackDir(part);
      try {
        // Written on the completion alert and not earlier, so an archive stopped halfway has no
        // marker and is unpacked anew. The entry is erased after the write succeeded.
        zm::utils::WriteFileSafe(marker.c_str(), "", 0);
        packages_.erase(found);
        WriteLog(LOG_INFO, String::Format(L"patch file extracted. name: \"%s\"", archive->GetBaseName()));
      } catch (const zm::Exception& error) {
        ShowUpdateFailedState(GetConfiguredText(L"UPDATE_STATE_CANCELED"));
        RefreshLaunchButtonEnabled();
        ok = false;
        WriteLog(LOG_ERROR, String::Format(L"Can't create .unpack file. path: \"%s\", what: %s, msg: %s", marker,
                                           error.What(), error.Message()));
      }
    } else if (alert->Category() == zm::Alert::kCategoryError &&
               dynamic_cast<const file_disk_full_error*>(alert.get())) {
      // A full disk is an error alert too, so its branch has to stand before the general one,
      // which would otherwise take it and lose the special message.
      diskFull = true;
      ok = false;
      WriteLog(LOG_ERROR, String::Format(L"patch extraction. what: %s, msg: (disk \"%s\" is full) %s", alert->What(),
                                         zm::utils::GetPathDriveRoot(GetPatchFolder()), alert->Message()));
    } else if (alert->Category() == zm::Alert::kCategoryError) {
      ok = false;
      const auto* error = dynamic_cast<const unpack_error*>(alert.get());
      const std::int32_t code = error ? error->GetErrorKind() : 0;
      // The package number is looked up only for an unpack_error; for other errors the context is
      // not taken as a number, and the end iterator leads to the log line without a name.
      const auto found = error ? packages_.find(PackageIdOf(*alert)) : packages_.end();
      if (found != packages_.end()) {
        if (code == kCorruptArchive) {
          MarkForDownload(found->second);
          extractError_ = true;
          extractFailed = true;
        }
        WriteLog(LOG_ERROR, String::Format(L"patch extraction. name: \"%s\", what: %s, msg: %s",
                                           found->second->GetBaseName(), alert->What(), alert->Message()));
      } else {
        WriteLog(LOG_ERROR, String::Format(L"patch extraction. what: %s, msg: %s", alert->What(), alert->Message()));
      }
    }
  }

  if (tracker_.IsSampleDue()) {
    // The fraction is cut, not rounded: 0.427 gives 42, and 0.004 gives 0. At 0 nothing is posted,
    // so the initial text stays until the first full percent.
    const int percent = static_cast<int>(action_->GetProgress() * 100);
    if (percent != 0) {
      PostSetProgressBar(percent, L"", L"");
      const String progress = String::Format(GetConfiguredText(L"UPDATE_TARGET_STATE_UNPACK_PROGRESS"), percent);
      PostSetStatusMsg(String::Format(L"%s %s", pvt_GetTargetTitle(), progress).c_str(), PROGRESS_KIND_UNPACKING, 0);
    }
    tracker_.UpdateSpeed();
  }

  // The alerts were read above, so the action can go now. Dropping it also makes a later call
  // start with a new registration.
  if (!ok || action_->IsDone()) {
    packages_.clear();
    action_.reset();
    finished = true;
  }
  // Reported after the action is gone, so the extraction is no longer held while the user is told
  // about the failure.
  if (!ok) pvt_PostUnpackFailure(diskFull, extractFailed);
  return ok;
}
