/*
 * Runs one BitTorrent stage over the volumes of a pass, driven by repeated calls of Download. The
 * first call creates the torrents and fills the table from torrent id to volume. A call then steps
 * the torrents, works through their alerts and reports progress, until a fatal alert or the end of
 * the torrents leads to pvt_End. A completed volume leaves the table and is copied onto the
 * volumes that wait in sameContent_ under its id. A failed one is set to VFS_HTTP, the state by
 * which the HTTP transport finds its work.
 */
#include "Update/Actions/Download/PatchTorrentDownload.h"

#include <optional>
#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/PatchFolder.h"
#include "Engines/Torrent/TorrentFileInfo.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Download/DownloadType.h"
#include "Update/Actions/Foundation/AlertDispatch.h"
#include "Update/Actions/Foundation/Alerts/PtpAlerts.h"
#include "Update/Actions/Foundation/PatchFilesOnDisk.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

bool IsDiskFull(const zm::Alert& alert) {
  bool diskFull = false;
  DispatchAlert(alert, [&](const ptp_error& error) {
    // The number alone is not enough, since an error code of another category can have the same
    // value and mean something else.
    diskFull = error.GetError().category() == boost::system::system_category() &&
               error.GetError().value() == static_cast<int>(zm::win32::ERROR_DISK_FULL);
  });
  return diskFull;
}

// The cast gives null for an exception of another type, which then counts as some other failure.
bool IsDiskFull(const zm::Exception& error) {
  const auto* failure = dynamic_cast<const zm::SysException*>(&error);
  return failure && failure->GetErrorCode() == zm::win32::ERROR_DISK_FULL;
}

String TorrentMessage(const String& file, const zm::Alert& alert) {
  return String::Format(L"torrent downloading. file: \"%s\",  what: %s, msg: %s", file, alert.What(), alert.Message());
}

}  // namespace

PatchTorrentDownload::PatchTorrentDownload(String name, std::int32_t transport, DownloadTransportContext context)
    : name_(std::move(name)), transport_(transport), context_(std::move(context)) {}

bool PatchTorrentDownload::Download(bool& done) {
  // torrents_ also marks a running stage: it is null before the first poll and again after
  // pvt_End.
  if (!torrents_) {
    const bool ok = pvt_CreateTorrents();
    auto& table = context_.volumes.info.torrentVolumes;
    // An empty table after a successful start means there is nothing to run, and the stage ends
    // well. A failed start was already reported by pvt_CreateTorrents, so no second report is made
    // here.
    if (!ok || table.empty()) {
      table.clear();
      torrents_.reset();
      done = true;
      return ok;
    }
  }

  torrents_->Step();
  bool keepGoing = true;
  bool diskFull = false;
  // A true diskFull goes with a false result in every handler, so the value left after the loop
  // belongs to the alert that ended it.
  for (zm::AlertPtr alert = torrents_->PopAlert(); alert; alert = torrents_->PopAlert()) {
    keepGoing = pvt_HandleTorrentAlert(*alert, diskFull);
    // What is still queued is not read.
    if (!keepGoing) break;
  }
  // IsDone and the progress report both need torrents_, which pvt_End destroys, so they come
  // first.
  const bool finished = keepGoing && torrents_->IsDone();
  pvt_ReportProgress(finished);

  if (keepGoing && !finished) return true;
  pvt_End();
  done = true;
  if (!keepGoing) context_.failure.Report(diskFull, DownloadStatusSink::Text(L"UPDATE_ERROR_PTP_DOWNLOAD"));
  return keepGoing;
}

bool PatchTorrentDownload::pvt_CreateTorrents() {
  const auto& pass = context_.volumes.pass;
  auto& table = context_.volumes.info.torrentVolumes;
  bool forbidUpload = false;
  // The volumes of the pass share one ActionTorrents and so one flag: a single private archive, or
  // seeding mode 0, sets it for all of them.
  for (const zm::PatchInfo::ArchivePtr& archive : pass) forbidUpload = forbidUpload || archive->IsPrivatePeerToPeer();
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    forbidUpload = forbidUpload || config->settings.GetSeedingMode() == 0;
  }
  torrents_ = std::make_unique<ActionTorrents>(name_, forbidUpload);

  for (const zm::PatchInfo::ArchivePtr& archive : pass) {
    for (const zm::PatchInfo::VolumePtr& volume : archive->GetVolumesInState(Volume::VFS_TORRENT)) {
      // A volume keeps VFS_TORRENT after its download, so the state alone would start it a second
      // time.
      if (volume->downloaded) continue;
      // The names were checked when the download started.
      const String torrentFile = GetPatchFolderPath(volume->fileName + L".torrent").value_or(String());
      const String target = GetPatchFolderPath(volume->fileName + L".download").value_or(String());
      // The same content as another volume's would be that volume's torrent
      // again, its file under the other name: it is copied from that one.
      const std::optional<zm::ptp::InfoHash> content = zm::ptp::ReadTorrentFileInfoHash(torrentFile);
      // An empty hash matches nothing, so such a volume goes to CreateTorrent like one with new
      // content.
      std::int32_t id = sameContent_.FindTorrent(content);
      if (id == zm::ptp::kNoTorrent) {
        // Named after the volume: the file takes that name once complete,
        // whatever the torrent calls it.
        id = torrents_->CreateTorrent(torrentFile, target, volume->fileName, volume->size, &volume->webSeeds,
                                      ActionTorrents::kConnectionsPerSeed);
      }
      // If A and B have the same content, A gets an id and a table entry; B then finds that id in
      // the table and waits under it. Without this test B would overwrite the entry of A, and the
      // alerts of the torrent would no longer reach A.
      if (id != zm::ptp::kNoTorrent && table.count(id) != 0) {
        WriteLog(LOG_INFO, String::Format(L"torrent is another file's, copied once that one is complete. file: "
                                          L"\"%s\", other file: \"%s\"",
                                          torrentFile, table[id]->fileName));
        sameContent_.Wait(id, volume);
        continue;
      }
      if (id != zm::ptp::kNoTorrent) {
        // The id is recorded twice: the table leads from an alert to its volume, sameContent_ from
        // a later volume of the same content to this torrent.
        table[id] = volume;
        sameContent_.AddTorrent(id, content);
        stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.SetUpdateStatsPending(); });
        continue;
      }
      DownloadFailureReport::MarkInterrupted();
      const String message = String::Format(L"can't create torrent. file: \"%s\"", torrentFile);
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
      context_.failure.ReportTorrentNotCreated();
      return false;
    }
  }
  return true;
}

// Sorts an alert by its category and by whether its torrent still has a volume in the table. Of
// the notifications only a completion is acted on; others of a known torrent are just logged.
bool PatchTorrentDownload::pvt_HandleTorrentAlert(const zm::Alert& alert, bool& diskFull) {
  const std::int32_t id = TorrentIdOf(alert.GetContext());
  auto& table = context_.volumes.info.torrentVolumes;
  const auto found = table.find(id);
  if (alert.Category() == zm::Alert::kCategoryNotification) {
    if (found == table.end()) return true;
    // A copy of the pointer, not a reference into the table: pvt_OnVolumeComplete erases the entry
    // while it still uses the volume.
    const zm::PatchInfo::VolumePtr volume = found->second;
    bool goOn = true;
    const bool complete = DispatchAlert(
        alert, [&](const ptp_complete_alert& done) { goOn = pvt_OnVolumeComplete(id, volume, done, diskFull); });
    if (!complete) WriteLog(LOG_INFO, TorrentMessage(volume->fileName, alert));
    return goOn;
  }
  if (alert.Category() != zm::Alert::kCategoryError) return true;

  // A torrent that could not be added was dealt with when it was created.
  if (id == zm::ptp::kNoTorrent) return true;
  // Set before the table is consulted, so that an error without a volume is reported with the
  // right reason too.
  diskFull = IsDiskFull(alert);
  // With no table entry there is no volume to send to HTTP, so the stage ends whatever the
  // transport.
  if (found == table.end()) {
    WriteLog(LOG_ERROR, String::Format(L"torrent session. what: %s, msg: %s", alert.What(), alert.Message()));
    return false;
  }
  return pvt_FailTorrentVolume(id, found->second, TorrentMessage(found->second->fileName, alert), diskFull);
}

bool PatchTorrentDownload::pvt_OnVolumeComplete(std::int32_t id, const zm::PatchInfo::VolumePtr& volume,
                                                const ptp_complete_alert& complete, bool& diskFull) {
  // The library confirmed a rename; the volume counts only when its own
  // name holds the whole file.
  if (GetUpdateFolderFileSize(volume->fileName) != volume->size) {
    const String message = String::Format(L"torrent file complete, but not in place. file: \"%s\", msg: %s",
                                          volume->fileName, complete.Message());
    // A wrong size says nothing about the disk, so it counts as an ordinary failure. A volume of
    // 1000 bytes with 990 under its name goes to HTTP, or ends a BitTorrent-only stage.
    return pvt_FailTorrentVolume(id, volume, message, false);
  }
  WriteLog(LOG_INFO, String::Format(L"torrent file complete. file: \"%s\"", volume->fileName));
  stats::PatchDownloadInfo download;
  download.patchName = volume->fileName;
  download.receivedBytes = static_cast<std::uint32_t>(complete.GetStatusValue());
  download.expectedBytes = DownloadStatusSink::Clamp32(volume->size);
  download.downloadSeconds = static_cast<std::uint32_t>(complete.GetSeconds());
  download.protocol = L"ptp";
  context_.status.AddResult(download);
  stats::ReportToCollector([&](stats::StatisticsCollector& collector) { collector.AddPartDownloadedBytes(download); });
  // Set before the copies are made: this volume is complete even if a copy fails and ends the
  // stage. With its table entry gone, pvt_End leaves its state alone.
  volume->downloaded = true;
  // The torrent itself stays until the stage ends.
  context_.volumes.info.torrentVolumes.erase(id);
  return pvt_CopyToSameContent(id, *volume, diskFull);
}

// A failed copy concerns only the volume it was meant for. That volume goes to HTTP and the loop
// goes on with the others, unless pvt_FailVolume calls the failure fatal.
bool PatchTorrentDownload::pvt_CopyToSameContent(std::int32_t id, const Volume& complete, bool& diskFull) {
  for (const zm::PatchInfo::VolumePtr& volume : sameContent_.Take(id)) {
    try {
      CopyVolumeFile(complete, *volume);
    } catch (const zm::Exception& error) {
      diskFull = IsDiskFull(error);
      const String message = String::Format(L"torrent file not copied. file: \"%s\", from: \"%s\", what: %s, msg: %s",
                                            volume->fileName, complete.fileName, error.What(), error.Message());
      if (!pvt_FailVolume(volume, message, diskFull)) return false;
      continue;
    }
    WriteLog(LOG_INFO, String::Format(L"torrent file copied. file: \"%s\", from: \"%s\"", volume->fileName,
                                      complete.fileName));
    volume->downloaded = true;
    // The torrents' own byte count does not include copies, so they are summed here for
    // pvt_ReportProgress.
    copiedBytes_ += volume->size;
  }
  return true;
}

// The volume is taken by value because the caller passes the pointer held in the table, and the
// erase below destroys that entry before the volume is last used.
bool PatchTorrentDownload::pvt_FailTorrentVolume(std::int32_t id, zm::PatchInfo::VolumePtr volume,
                                                  const String& message, bool diskFull) {
  torrents_->RemoveTorrent(id);
  context_.volumes.info.torrentVolumes.erase(id);
  // The volumes waiting for its content go with it.
  for (const zm::PatchInfo::VolumePtr& waiting : sameContent_.Take(id)) waiting->state = Volume::VFS_HTTP;
  return pvt_FailVolume(volume, message, diskFull);
}

// With DOWNLOAD_TYPE_COMBINED an ordinary error logs a warning and returns true, and the stage
// goes on. A full disk logs an error and returns false even there.
bool PatchTorrentDownload::pvt_FailVolume(const zm::PatchInfo::VolumePtr& volume, const String& message,
                                          bool diskFull) {
  DownloadFailureReport::MarkInterrupted();
  const bool fatal = diskFull || transport_ == DOWNLOAD_TYPE_TORRENT;
  WriteLog(fatal ? LOG_ERROR : LOG_WARNING, message);
  volume->state = Volume::VFS_HTTP;
  return !fatal;
}

void PatchTorrentDownload::pvt_ReportProgress(bool finished) {
  ProgressTracker& progress = context_.status.Progress();
  // A finished stage shows what arrived, however soon it came.
  if (!finished && !progress.IsSampleDue()) return;
  const std::uint64_t downloaded = torrents_->GetDoneBytes();
  // Three separate shares make up the sum: 700 bytes from torrents, 200 copied and a volume of 100
  // downloaded by HTTP give 1000. Volumes in VFS_TORRENT are left out of the loop, because the
  // first two shares already hold them.
  std::uint64_t done = downloaded + copiedBytes_;
  for (const zm::PatchInfo::ArchivePtr& archive : context_.volumes.info.GetArchives()) {
    for (const zm::PatchInfo::VolumePtr& volume : archive->GetVolumesIf([](const zm::PatchInfo::VolumePtr& v) {
           return v->state != Volume::VFS_TORRENT && v->downloaded;
         }))
      done += volume->size;
  }
  progress.SetDone(done);
  progress.SetTransferred(torrents_->GetPayloadBytes());
  progress.UpdateSpeed();
  if (downloaded != 0) {
    context_.status.PostProgress();
  } else {
    // While the swarm is being joined the bar counts the seconds.
    PostSetProgressBar(progress.GetPercent(), progress.GetTimerText(kTimerLimitSeconds).c_str(), nullptr);
  }
}

void PatchTorrentDownload::pvt_End() {
  // Completed and failed volumes were erased from the table on the way, so what is left in it is
  // unfinished and still needs HTTP.
  for (const auto& entry : context_.volumes.info.torrentVolumes) {
    if (entry.second->state == Volume::VFS_TORRENT) entry.second->state = Volume::VFS_HTTP;
  }
  context_.volumes.info.torrentVolumes.clear();
  for (const zm::PatchInfo::VolumePtr& waiting : sameContent_.TakeAll()) waiting->state = Volume::VFS_HTTP;
  torrents_.reset();
}
