#include "Update/Actions/Download/ActionDownloadPatches.h"

#include <boost/format.hpp>

#include <algorithm>
#include <exception>
#include <limits>
#include <sstream>

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/ContentTexts.h"
#include "Content/PatchFolder.h"
#include "Engines/Torrent/Torrents.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Download/PatchFilesOnDisk.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

constexpr std::int32_t kFailureSupportLink = 2;
// How long a dropped request may take to end before it is left to end by
// itself; it sees the stop at its next progress call.
constexpr std::int32_t kHelperReleaseWaitMs = 2000;

// The volume has bytes on disk from an earlier, unfinished download.
bool IsVolumePartlyOnDisk(const zm::PatchInfo::VolumePtr& volume) {
  using Volume = zm::PatchInfo::ArchiveVolumeFile;
  if (volume->state == Volume::VFS_GET_TORRENT || volume->state == Volume::VFS_TORRENT)
    return GetUpdateFolderFileSize(volume->fileName + L".download").has_value();
  if (volume->state == Volume::VFS_HTTP) {
    const auto size = GetUpdateFolderFileSize(volume->fileName);
    return size && *size < volume->size;
  }
  return false;
}

bool HasPartlyDownloadedVolume(const zm::PatchInfo::ArchivePtr& archive) {
  const zm::PatchInfo::Volumes& volumes = archive->GetVolumes();
  return std::any_of(volumes.begin(), volumes.end(), IsVolumePartlyOnDisk);
}

}  // namespace

const wchar_t* DownloadTypeName(std::int32_t type) {
  switch (type) {
    case DOWNLOAD_TYPE_TORRENT: return L"TORRENT";
    case DOWNLOAD_TYPE_HTTP: return L"HTTP";
    case DOWNLOAD_TYPE_COMBINED: return L"COMBINED";
    default: return nullptr;
  }
}

void ActionDownloadPatches::HelperReleaser::operator()(zm::http::http_request_helper* helper) const {
  if (helper) helper->Release(kHelperReleaseWaitMs);
}

ActionDownloadPatches::ActionDownloadPatches(String name, zm::PatchInfo* info) : Action(std::move(name)), info_(info) {}

ActionDownloadPatches::~ActionDownloadPatches() { Reset(); }

void ActionDownloadPatches::SetMaxFilesPerPass(std::uint32_t count) { filesPerPass_ = std::max<std::uint32_t>(count, 1); }

bool ActionDownloadPatches::pvt_IsPreload() const { return info_->IsPreload(); }

bool ActionDownloadPatches::Start() {
  WriteLog(LOG_INFO, pvt_IsPreload() ? L"Start preload process" : L"Start download process");
  Reset();
  stage_ = STAGE_NEXT_PASS;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    transport_ = config->settings.GetLauncherTransport();
  }
  if (!DownloadTypeName(transport_)) transport_ = DOWNLOAD_TYPE_COMBINED;
  // Names are joined to the update folder: they must name files in it.
  namesRefused_ = !info_->HasSafeNames();
  progress_.Reset();
  for (const zm::PatchInfo::ArchivePtr& archive : info_->GetArchives()) progress_.AddTotal(archive->GetTotalSize());
  stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.BeginDownloadTiming(); });
  return true;
}

void ActionDownloadPatches::Stop() {
  WriteLog(LOG_INFO, pvt_IsPreload() ? L"Stop preload process" : L"Stop download process");
  Reset();
}

void ActionDownloadPatches::Reset() {
  pass_.clear();
  // Its destruction removes its torrents and shuts the session down.
  torrents_.reset();
  torrentFileRequest_.reset();
  volumeRequest_.reset();
  attempts_ = 0;
  currentVolume_.reset();
  stage_ = STAGE_NONE;
  stageEntered_ = false;
}

String ActionDownloadPatches::GetStateText() const {
  std::wostringstream text;
  const wchar_t* transport = DownloadTypeName(transport_);
  text << L"Internal launcher state:" << L"\r\n";
  text << L"Current state: Update" << L"\r\n";
  text << boost::wformat(L"Transport type: %1%") % (transport ? transport : L"") << L"\r\n";
  text << zm::ptp::Torrents::Instance().GetInfoText();
  return String(text.str());
}

void ActionDownloadPatches::OnRun() {
  bool ok = false;
  // Nothing may leave the step: the activity's thread has no one above it.
  try {
    ok = pvt_Step();
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
    pvt_ReportFailure(false, pvt_Text(pvt_FailureTextKey()));
  } catch (const std::exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"patch download: %S", error.what()));
    pvt_ReportFailure(false, pvt_Text(pvt_FailureTextKey()));
  }
  if (!ok) {
    SetFailed();
    pvt_Finish();
  }
}

const wchar_t* ActionDownloadPatches::pvt_FailureTextKey() const {
  switch (stage_) {
    case STAGE_TORRENT_FILES: return L"UPDATE_ERROR_PATCH_LIST";
    case STAGE_PTP: return L"UPDATE_ERROR_PTP_DOWNLOAD";
    default: return L"UPDATE_ERROR_HTTP_DOWNLOAD";
  }
}

void ActionDownloadPatches::pvt_Finish() {
  stage_ = STAGE_FINISH;
  SetDone();
}

bool ActionDownloadPatches::pvt_Step() {
  bool done = false;
  switch (stage_) {
    case STAGE_NONE:
      stage_ = STAGE_FINISH;
      return true;
    case STAGE_NEXT_PASS:
      if (namesRefused_) {
        WriteLog(LOG_ERROR, L"Patch file names are not plain file names");
        pvt_ReportFailure(false, pvt_Text(L"UPDATE_ERROR_HTTP_DOWNLOAD"));
        return false;
      }
      pass_ = pvt_CollectPass();
      stage_ = pass_.empty() ? STAGE_FINISH : STAGE_TORRENT_FILES;
      return true;
    case STAGE_TORRENT_FILES:
      if (!stageEntered_) {
        WriteLog(LOG_INFO, L"Getting torrent files via http...");
        stageEntered_ = true;
        attempts_ = 0;
        pvt_BeginPass();
      }
      if (!pvt_GetTorrentFiles(done)) return false;
      if (done) {
        stageEntered_ = false;
        stage_ = STAGE_PTP;
      }
      return true;
    case STAGE_PTP:
      if (!stageEntered_) {
        WriteLog(LOG_INFO, L"Getting patch files via ptp...");
        stageEntered_ = true;
      }
      if (!pvt_DownloadPtp(done)) return false;
      if (done) {
        stageEntered_ = false;
        stage_ = STAGE_HTTP;
      }
      return true;
    case STAGE_HTTP:
      if (!stageEntered_) {
        WriteLog(LOG_INFO, L"Getting patch files via http...");
        stageEntered_ = true;
        attempts_ = 0;
      }
      if (!pvt_DownloadHttp(done)) return false;
      if (done) {
        pvt_FinishPass();
        stageEntered_ = false;
        stage_ = STAGE_NEXT_PASS;
      }
      return true;
    case STAGE_FINISH:
      stats::ReportToCollector(
          [this](stats::StatisticsCollector& collector) { collector.RecordPatchDownloads(patchResults_); });
      stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.EndDownloadTiming(); });
      pvt_Finish();
      return true;
  }
  return true;
}

std::list<zm::PatchInfo::ArchivePtr> ActionDownloadPatches::pvt_CollectPass() const {
  std::list<zm::PatchInfo::ArchivePtr> pass;
  for (const zm::PatchInfo::ArchivePtr& archive : info_->GetArchives()) {
    if (pass.size() >= filesPerPass_) break;
    if (!archive->IsDownloaded()) pass.push_back(archive);
  }
  return pass;
}

void ActionDownloadPatches::pvt_BeginPass() {
  if (pass_.empty() || !pvt_IsPreload()) return;
  const bool resumed = std::any_of(pass_.begin(), pass_.end(), HasPartlyDownloadedVolume);
  stats::ReportToCollector([&](stats::StatisticsCollector& collector) {
    collector.OnPatchPreDownloadStarted(pass_, resumed);
  });
}

void ActionDownloadPatches::pvt_FinishPass() {
  if (pass_.empty()) return;
  for (const zm::PatchInfo::ArchivePtr& archive : pass_) archive->SetVolumesState(Volume::VFS_COMPLETE);
  if (pvt_IsPreload())
    stats::ReportToCollector([&](stats::StatisticsCollector& collector) { collector.OnPatchPreDownloadFinished(pass_); });
}

String ActionDownloadPatches::pvt_Text(const wchar_t* key) { return String(zm::utils::GetConfiguredText(key)); }

void ActionDownloadPatches::pvt_MarkInterrupted() {
  stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.MarkInterrupted(); });
}

std::uint32_t ActionDownloadPatches::pvt_Clamp32(std::int64_t value) {
  if (value < 0) return 0;
  return static_cast<std::uint64_t>(value) > std::numeric_limits<std::uint32_t>::max()
             ? std::numeric_limits<std::uint32_t>::max()
             : static_cast<std::uint32_t>(value);
}

zm::PatchInfo::VolumePtr ActionDownloadPatches::pvt_FindNextVolume(Volume::VOLUME_FILE_STATE state) const {
  for (const zm::PatchInfo::ArchivePtr& archive : pass_) {
    for (const zm::PatchInfo::VolumePtr& volume : archive->GetVolumesInState(state)) {
      if (!volume->downloaded) return volume;
    }
  }
  return nullptr;
}

String ActionDownloadPatches::pvt_GetTitleText() const {
  if (pvt_IsPreload()) return pvt_Text(L"PRELOAD_PATCHES_TITLE");
  String part;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    part = config->GetContent().GetCurrentPartName();
  }
  return String(zm::utils::GetUpdateTargetPartText(part));
}

void ActionDownloadPatches::pvt_PostStatus(const wchar_t* key) const {
  PostSetStatusMsg(String::Format(L"%s %s", pvt_GetTitleText(), pvt_Text(key)).c_str(), PROGRESS_KIND_DOWNLOADING,
                   kNoSupportLink);
}

void ActionDownloadPatches::pvt_PostDownloadStatus() const {
  if (pvt_IsPreload()) {
    PostSetStatusMsg(pvt_Text(L"PRELOAD_PATCHES_DOWNLOADING").c_str(), PROGRESS_KIND_DOWNLOADING, kNoSupportLink);
  } else {
    pvt_PostStatus(L"UPDATE_TARGET_STATE_DOWNLOAD_PROGRESS");
  }
}

void ActionDownloadPatches::pvt_ReportFailure(bool diskFull, const String& text) {
  ShowUpdateFailedState(pvt_Text(L"UPDATE_STATE_CANCELED").c_str());
  RefreshLaunchButtonEnabled();
  if (diskFull) {
    pvt_ReportDiskFull();
  } else {
    PostCriticalErrorWithFooter(pvt_GetTitleText().c_str(), text.c_str(), kFailureSupportLink);
  }
  if (!pvt_IsPreload()) {
    stats::ReportToCollector(
        [](stats::StatisticsCollector& collector) { collector.OnErrorOccurred(collector.GetProcessCode()); });
  }
  pvt_MarkInterrupted();
}

void ActionDownloadPatches::pvt_ReportDiskFull() {
  const String text =
      String::Format(pvt_Text(L"APP_ERROR_DISK_FULL1").c_str(), zm::utils::GetPathDriveRoot(GetPatchFolder()));
  PostCriticalErrorWithFooter(pvt_GetTitleText().c_str(), text.c_str(), kFailureSupportLink);
}
