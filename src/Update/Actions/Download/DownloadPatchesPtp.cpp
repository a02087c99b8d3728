// The peer-to-peer stage of the patch download: every volume of the pass
// whose .torrent file is in place is downloaded through a torrent action of
// the stage's own. A volume whose torrent cannot be made, fails, or is not
// complete when the torrent action ends goes to the HTTP stage, unless the
// transport is BitTorrent only or the disk is full.

#include <limits>

#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/ContentTexts.h"
#include "Content/PatchFolder.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Download/ActionDownloadPatches.h"
#include "Update/Actions/Download/PatchFilesOnDisk.h"
#include "Update/Actions/Foundation/Alerts/PtpAlerts.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

bool IsDiskFull(const zm::Alert& alert) {
  const auto* error = dynamic_cast<const ptp_error*>(&alert);
  return error && error->GetError().category() == boost::system::system_category() &&
         error->GetError().value() == static_cast<int>(zm::win32::ERROR_DISK_FULL);
}

String TorrentMessage(const String& file, const zm::Alert& alert) {
  return String::Format(L"torrent downloading. file: \"%s\",  what: %s, msg: %s", file, alert.What(), alert.Message());
}

}  // namespace

bool ActionDownloadPatches::pvt_DownloadPtp(bool& done) {
  if (!torrents_) {
    const bool ok = pvt_CreateTorrents();
    if (!ok || info_->torrentVolumes.empty()) {
      info_->torrentVolumes.clear();
      torrents_.reset();
      done = true;
      return ok;
    }
  }

  torrents_->Step();
  bool keepGoing = true;
  bool diskFull = false;
  for (zm::AlertPtr alert = torrents_->PopAlert(); alert; alert = torrents_->PopAlert()) {
    keepGoing = pvt_HandleTorrentAlert(*alert, diskFull);
    // What is still queued is not read.
    if (!keepGoing) break;
  }
  pvt_ReportPtpProgress();

  if (keepGoing && !torrents_->IsDone()) return true;
  pvt_EndPtp();
  done = true;
  if (!keepGoing) pvt_ReportFailure(diskFull, pvt_Text(L"UPDATE_ERROR_PTP_DOWNLOAD"));
  return keepGoing;
}

bool ActionDownloadPatches::pvt_CreateTorrents() {
  bool forbidUpload = false;
  for (const zm::PatchInfo::ArchivePtr& archive : pass_) forbidUpload = forbidUpload || archive->IsPrivatePeerToPeer();
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    forbidUpload = forbidUpload || config->settings.GetSeedingMode() == 0;
  }
  torrents_ = std::make_unique<ActionTorrents>(GetName(), forbidUpload);

  for (const zm::PatchInfo::ArchivePtr& archive : pass_) {
    for (const zm::PatchInfo::VolumePtr& volume : archive->GetVolumesInState(Volume::VFS_TORRENT)) {
      if (volume->downloaded) continue;
      // The names were checked when the download started.
      const String torrentFile = GetPatchFolderPath(volume->fileName + L".torrent").value_or(String());
      const String target = GetPatchFolderPath(volume->fileName + L".download").value_or(String());
      // Named after the volume: the file takes that name once complete,
      // whatever the torrent calls it.
      const std::int32_t id = torrents_->CreateTorrent(torrentFile, target, volume->fileName, volume->size,
                                                      &volume->webSeeds, ActionTorrents::kConnectionsPerSeed);
      // The same content as another volume's is that volume's torrent: its
      // file takes the other name, and this volume would never be fetched.
      const bool shared = id != zm::ptp::kNoTorrent && info_->torrentVolumes.count(id) != 0;
      if (id != zm::ptp::kNoTorrent && !shared) {
        info_->torrentVolumes[id] = volume;
        stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.SetUpdateStatsPending(); });
        continue;
      }
      pvt_MarkInterrupted();
      const String message =
          shared ? String::Format(L"torrent is another file's. file: \"%s\", other file: \"%s\"", torrentFile,
                                  info_->torrentVolumes[id]->fileName)
                 : String::Format(L"can't create torrent. file: \"%s\"", torrentFile);
      std::int32_t transport = DOWNLOAD_TYPE_COMBINED;
      {
        auto config = zm::utils::LauncherInfoSingle::Instance();
        transport = config->settings.GetLauncherTransport();
      }
      if (transport != DOWNLOAD_TYPE_TORRENT) {
        WriteLog(LOG_WARNING, message);
        volume->state = Volume::VFS_HTTP;
        continue;
      }
      WriteLog(LOG_ERROR, message);
      ShowUpdateFailedState(pvt_Text(L"UPDATE_STATE_CANCELED").c_str());
      RefreshLaunchButtonEnabled();
      PostCriticalErrorWithFooter(pvt_GetTitleText().c_str(), pvt_Text(L"UPDATE_ERROR_PTP_DOWNLOAD").c_str(),
                                  kNoSupportLink);
      return false;
    }
  }
  return true;
}

bool ActionDownloadPatches::pvt_HandleTorrentAlert(const zm::Alert& alert, bool& diskFull) {
  const std::int32_t id = TorrentIdOf(alert.GetContext());
  auto& table = info_->torrentVolumes;
  const auto found = table.find(id);
  if (alert.Category() == zm::Alert::kCategoryNotification) {
    if (found == table.end()) return true;
    const zm::PatchInfo::VolumePtr volume = found->second;
    const auto* complete = dynamic_cast<const ptp_complete_alert*>(&alert);
    if (!complete) {
      WriteLog(LOG_INFO, TorrentMessage(volume->fileName, alert));
      return true;
    }
    // The library confirmed a rename; the volume counts only when its own
    // name holds the whole file.
    if (GetUpdateFolderFileSize(volume->fileName) != volume->size) {
      const String message =
          String::Format(L"torrent file complete, but not in place. file: \"%s\", msg: %s", volume->fileName,
                         alert.Message());
      return pvt_FailTorrentVolume(id, volume, message, false);
    }
    WriteLog(LOG_INFO, String::Format(L"torrent file complete. file: \"%s\"", volume->fileName));
    stats::PatchDownloadInfo download;
    download.patchName = volume->fileName;
    download.receivedBytes = static_cast<std::uint32_t>(complete->GetStatusValue());
    download.expectedBytes = pvt_Clamp32(volume->size);
    download.downloadSeconds = static_cast<std::uint32_t>(complete->GetSeconds());
    download.protocol = L"ptp";
    patchResults_.push_back(download);
    stats::ReportToCollector([&](stats::StatisticsCollector& collector) { collector.AddPartDownloadedBytes(download); });
    volume->downloaded = true;
    // The torrent itself stays until the stage ends.
    table.erase(found);
    return true;
  }
  if (alert.Category() != zm::Alert::kCategoryError) return true;

  // A torrent that could not be added was dealt with when it was created.
  if (id == zm::ptp::kNoTorrent) return true;
  diskFull = IsDiskFull(alert);
  if (found == table.end()) {
    WriteLog(LOG_ERROR, String::Format(L"torrent session. what: %s, msg: %s", alert.What(), alert.Message()));
    return false;
  }
  return pvt_FailTorrentVolume(id, found->second, TorrentMessage(found->second->fileName, alert), diskFull);
}

bool ActionDownloadPatches::pvt_FailTorrentVolume(std::int32_t id, zm::PatchInfo::VolumePtr volume,
                                                  const String& message, bool diskFull) {
  pvt_MarkInterrupted();
  const bool fatal = diskFull || transport_ == DOWNLOAD_TYPE_TORRENT;
  WriteLog(fatal ? LOG_ERROR : LOG_WARNING, message);
  volume->state = Volume::VFS_HTTP;
  torrents_->RemoveTorrent(id);
  info_->torrentVolumes.erase(id);
  return !fatal;
}

void ActionDownloadPatches::pvt_ReportPtpProgress() {
  if (!progress_.IsSampleDue()) return;
  const std::uint64_t downloaded = torrents_->GetDoneBytes();
  std::uint64_t done = downloaded;
  for (const zm::PatchInfo::ArchivePtr& archive : info_->GetArchives()) {
    for (const zm::PatchInfo::VolumePtr& volume : archive->GetVolumesIf([](const zm::PatchInfo::VolumePtr& v) {
           return v->state != Volume::VFS_TORRENT && v->downloaded;
         }))
      done += volume->size;
  }
  progress_.SetDone(done);
  progress_.SetTransferred(torrents_->GetPayloadBytes());
  progress_.UpdateSpeed();
  if (downloaded != 0) {
    PostSetProgressBar(progress_.GetPercent(), progress_.GetStatsText().c_str(), progress_.GetSpeedText().c_str());
    pvt_PostDownloadStatus();
  } else {
    // While the swarm is being joined the bar counts the seconds.
    PostSetProgressBar(progress_.GetPercent(), progress_.GetTimerText(kTimerLimitSeconds).c_str(), nullptr);
  }
}

void ActionDownloadPatches::pvt_EndPtp() {
  for (const auto& entry : info_->torrentVolumes) {
    if (entry.second->state == Volume::VFS_TORRENT) entry.second->state = Volume::VFS_HTTP;
  }
  info_->torrentVolumes.clear();
  torrents_.reset();
}
