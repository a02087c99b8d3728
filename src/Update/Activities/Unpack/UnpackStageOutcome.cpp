/*
 * Follows the archives of one part through unpacking. Register adds them to the action and maps
 * each package id to its archive; ReadAlerts uses that map to tie the action's alerts back to
 * archives, marking the finished ones and sorting the errors. Errors leave flags from which
 * ReportFailure picks its message. A corrupt archive is set back to not downloaded, and
 * DeleteSentBack later removes its volumes from disk.
 */
#include "Update/Activities/Unpack/UnpackStageOutcome.h"

#include <cstdint>
#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Files/WholeFile.h"
#include "Base/Log/Log.h"
#include "Content/ContentTexts.h"
#include "Engines/Archive/ExtractResult.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Foundation/AlertDispatch.h"
#include "Update/Actions/Foundation/Alerts/FileAlerts.h"
#include "Update/Actions/Unpack/ActionUnpack.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::GetConfiguredText;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

// The extractor's kind for an archive whose data cannot be read.
constexpr std::int32_t kCorruptArchive = zm::archive::EXTRACT_KIND_ARCHIVE;

void ShowCanceled() {
  ShowUpdateFailedState(GetConfiguredText(L"UPDATE_STATE_CANCELED"));
  RefreshLaunchButtonEnabled();
}

}  // namespace

UnpackStageOutcome::UnpackStageOutcome(String part, String title, String patchFolder)
    : part_(std::move(part)), title_(std::move(title)), patchFolder_(std::move(patchFolder)) {}

void UnpackStageOutcome::pvt_SendBack(const zm::PatchInfo::ArchivePtr& archive) {
  archive->SetVolumesDownloaded(false);
  archive->SetVolumesState(zm::PatchInfo::ArchiveVolumeFile::VFS_HTTP);
  // The two flags serve different readers: sentBack_ lets DeleteSentBack work once, and corrupt_
  // picks the message in ReportFailure.
  sentBack_ = true;
  corrupt_ = true;
}

bool UnpackStageOutcome::Register(ActionUnpack& action, const std::list<zm::PatchInfo::ArchivePtr>& archives) {
  for (const zm::PatchInfo::ArchivePtr& archive : archives) {
    // The marker is an empty file; a folder of that name (left by older
    // runs) counts as well.
    const bool already = zm::utils::SysPathExists(archive->GetUnpackDir(part_).c_str());
    // An existing marker means that this archive was unpacked earlier, so the statistics note an
    // interrupted update and AddPackage is told of it.
    if (already) stats::ReportToCollector([](stats::StatisticsCollector& c) { c.MarkInterrupted(); });
    const std::int32_t id = action.AddPackage(archive, archive->GetWorkFolder(part_), already);
    // An id of -1 means the package was not added, and the reason is looked for in the action's
    // next alert. Without an alert the archive does not count as corrupt and is not sent back.
    if (id == -1) {
      const zm::AlertPtr alert = action.PopAlert();
      bool corrupt = false;
      if (alert)
        DispatchAlert(*alert, [&](const unpack_error& error) { corrupt = error.GetErrorKind() == kCorruptArchive; });
      if (corrupt) {
        pvt_SendBack(archive);
        WriteLog(LOG_ERROR, String::Format(L"7-Zip extract error in patch \"%s\"", archive->GetBaseName()));
      } else {
        WriteLog(LOG_ERROR, String::Format(L"open patch file. name: \"%s\", what: %s, wsg: %s",
                                           archive->GetDescription(), alert ? alert->What() : L"",
                                           alert ? alert->Message() : String()));
      }
      // Archives registered before the failing one are dropped too, so one bad archive ends the
      // whole stage. The failure is reported here, whereas ReadAlerts returns false and leaves the
      // report to its caller.
      packages_.clear();
      ReportFailure();
      return false;
    }
    packages_[static_cast<UnpackPackageId>(id)] = archive;
    stats::ReportToCollector([](stats::StatisticsCollector& c) { c.SetUpdateStatsPending(); });
    WriteLog(LOG_INFO, String::Format(L"open patch file. name=\"%s\", size=%.0f, uncompressed_size=%.0f",
                                      archive->GetBaseName(), static_cast<double>(archive->GetTotalSize()),
                                      static_cast<double>(action.GetPackageSize(id))));
  }
  return true;
}

bool UnpackStageOutcome::ReadAlerts(Action& action) {
  // Reads until the queue is empty or something fails. The first error ends the reading, and
  // alerts behind it stay in the queue.
  while (const zm::AlertPtr alert = action.PopAlert()) {
    if (alert->Category() == zm::Alert::kCategoryError) {
      pvt_ReadError(*alert);
      // The map is emptied after pvt_ReadError, which still needs it to find the archive by its
      // package id.
      packages_.clear();
      return false;
    }
    bool marked = true;
    DispatchAlert(*alert, [&](const unpack_complete_alert& complete) { marked = pvt_MarkUnpacked(complete); });
    if (!marked) return false;
  }
  return true;
}

bool UnpackStageOutcome::pvt_MarkUnpacked(const unpack_complete_alert& complete) {
  const auto found = packages_.find(complete.GetPackageId());
  // An id that is not in the map has nothing to mark and does not count as a failure.
  if (found == packages_.end()) return true;
  // The pointer is copied because erase invalidates found, while the log line after it still needs
  // the archive.
  const zm::PatchInfo::ArchivePtr archive = found->second;
  const String marker = archive->GetUnpackDir(part_);
  try {
    // This is the path that Register tests, so a later run recognises the archive as unpacked. The
    // archive leaves the map once the marker is written.
    zm::utils::WriteFileSafe(marker.c_str(), "", 0);
    packages_.erase(found);
    WriteLog(LOG_INFO, String::Format(L"patch file extracted. name: \"%s\"", archive->GetBaseName()));
    return true;
  } catch (const zm::Exception& error) {
    // The failure report shows the failed state once more.
    ShowCanceled();
    WriteLog(LOG_ERROR, String::Format(L"Can't create .unpack file. path: \"%s\", what: %s, msg: %s", marker,
                                       error.What(), error.Message()));
    packages_.clear();
    return false;
  }
}

void UnpackStageOutcome::pvt_ReadError(const zm::Alert& alert) {
  const auto logUnnamed = [&] {
    WriteLog(LOG_ERROR, String::Format(L"patch extraction. what: %s, msg: %s", alert.What(), alert.Message()));
  };
  DispatchAlert(
      alert,
      [&](const file_disk_full_error&) {
        diskFull_ = true;
        WriteLog(LOG_ERROR, String::Format(L"patch extraction. what: %s, msg: (disk \"%s\" is full) %s", alert.What(),
                                           zm::utils::GetPathDriveRoot(patchFolder_), alert.Message()));
      },
      [&](const unpack_error& error) {
        const auto found = packages_.find(error.GetPackageId());
        if (found == packages_.end()) return logUnnamed();
        // Other kinds of unpack error leave the archive's download state alone, so DeleteSentBack
        // is not triggered by them.
        if (error.GetErrorKind() == kCorruptArchive) pvt_SendBack(found->second);
        WriteLog(LOG_ERROR, String::Format(L"patch extraction. name: \"%s\", what: %s, msg: %s",
                                           found->second->GetBaseName(), alert.What(), alert.Message()));
      },
      [&](const zm::Alert&) { logUnnamed(); });
}

void UnpackStageOutcome::ReportFailure() {
  ShowCanceled();
  // A full disk takes precedence over a corrupt archive when both were noted. The corrupt case
  // gets a warning box, the other two a critical error.
  if (diskFull_) {
    const String text =
        String::Format(GetConfiguredText(L"APP_ERROR_DISK_FULL1"), zm::utils::GetPathDriveRoot(patchFolder_));
    PostCriticalErrorWithFooter(title_.c_str(), text.c_str(), 3);
  } else if (corrupt_) {
    PostWarningBox(title_.c_str(), GetConfiguredText(L"UPDATE_ERROR_7ZIP_EXTRACT"));
  } else {
    PostCriticalErrorWithFooter(title_.c_str(), GetConfiguredText(L"UPDATE_ERROR_UNPACK_PATCH"), 3);
  }
  stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnErrorOccurred(3); });
}

void UnpackStageOutcome::DeleteSentBack(const std::list<zm::PatchInfo::ArchivePtr>& archives) {
  // Without an archive sent back nothing is deleted, so archives that merely await their download
  // are left alone. Clearing the flag first makes a second call do nothing until another archive
  // is sent back.
  if (!sentBack_) return;
  sentBack_ = false;
  for (const zm::PatchInfo::ArchivePtr& archive : archives) {
    if (archive->IsDownloaded()) continue;
    WriteLog(LOG_WARNING, String::Format(L"Deletion of invalid patch: \"%s\".", archive->GetDescription()));
    for (const String& path : archive->GetVolumePaths()) {
      // Each volume has its own try block, so one that cannot be deleted is logged and the
      // remaining ones are still tried.
      try {
        zm::utils::KillFileSafe(path.c_str());
      } catch (const zm::Exception& error) {
        WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
      }
    }
  }
}
