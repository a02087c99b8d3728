/*
 * Downloads the files whose records are at TORRENT_FILE_READY, grouped by info hash so that equal
 * content is fetched once. The first Step builds the groups and the session; each Step then adds
 * torrents up to the in-flight limit, lets them work and handles their alerts. A finished torrent
 * leaves its own record at PTP_DONE, to be moved by MoveDownloads, while the group's other records
 * get a copy at once. Failures mostly turn a record to HTTP_QUEUED, and the transport setting
 * decides whether they also fail the pass.
 */
#include "Update/Actions/Integrity/Repair/TorrentRepair.h"

#include <set>
#include <utility>
#include <vector>

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/PatchFolder.h"
#include "Engines/Torrent/Torrents.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Update/Actions/Foundation/AlertDispatch.h"
#include "Update/Actions/Foundation/Alerts/PtpAlerts.h"
#include "Update/Actions/Transfer/ActionTorrents.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

// Read from the settings at each call, so the answer is not fixed for the length of a pass.
bool IsTorrentOnly() {
  return zm::utils::LauncherInfoSingle::Instance()->settings.GetLauncherTransport() == zm::utils::TRANSPORT_TORRENT;
}

}  // namespace

TorrentRepair::TorrentRepair(String part, IntegrityRecords& records, const IntegritySizes& sizes,
                             RepairPlacement& placement)
    : part_(std::move(part)), records_(records), sizes_(sizes), placement_(placement) {}

TorrentRepair::~TorrentRepair() = default;

void TorrentRepair::Reset() {
  pvt_End();
  groups_.clear();
  queue_.clear();
}

// Drops the session and the open requests but keeps groups_ and queue_, which pvt_Start builds
// anew. With torrents_ null, the next Step starts a new pass.
void TorrentRepair::pvt_End() {
  torrents_.reset();
  requests_.clear();
}

bool TorrentRepair::Step(bool& finished) {
  if (!torrents_) {
    // A start that finds nothing to download sets finished and makes no session, so Step must
    // return before torrents_ is used.
    if (!pvt_Start(finished)) return false;
    if (finished) return true;
  }
  ActionTorrents& torrents = *torrents_;
  if (!pvt_AddTorrents()) return false;

  torrents.Step();
  bool ok = true;
  for (zm::AlertPtr alert = torrents.PopAlert(); ok && alert; alert = torrents.PopAlert()) ok = pvt_HandleAlert(*alert);
  if (progress_.IsDue()) progress_.Report(torrents.GetDoneBytes(), torrents.GetPayloadBytes());

  bool passFinished = false;
  // Each open record is handed to the HTTP pass before requests_ is cleared, because the map is
  // the only place here that links a torrent id to its record.
  if (!ok) {
    // What was in flight could still come over HTTP; the action fails all
    // the same.
    for (const auto& entry : requests_) {
      entry.second->state = IntegrityFileRecord::HTTP_QUEUED;
      torrents.RemoveTorrent(static_cast<std::int32_t>(entry.first));
    }
    requests_.clear();
    passFinished = true;
  } else if (requests_.empty()) {
    passFinished = true;
  }
  if (passFinished) {
    finished = true;
    pvt_End();
  }
  return ok;
}

// Records that are ready but appear in no group are those whose torrent file gave no info hash.
// With BitTorrent only, the first of them fails the start; otherwise they go to the HTTP pass and
// the groups are downloaded without them.
bool TorrentRepair::pvt_Start(bool& finished) {
  std::vector<IntegrityFileRecord*> ready;
  for (auto& entry : records_)
    if (entry.second->state == IntegrityFileRecord::TORRENT_FILE_READY) ready.push_back(entry.second.get());
  groups_ = GroupRecordsByInfoHash(ready);
  const bool torrentOnly = IsTorrentOnly();
  std::set<const IntegrityFileRecord*> grouped;
  for (const auto& group : groups_)
    for (const TorrentGroupEntry& entry : group.second) grouped.insert(entry.record);
  for (IntegrityFileRecord* record : ready) {
    if (grouped.count(record) != 0) continue;
    // A torrent file that cannot be read is one that could not be had:
    // left where it is, the file would never be restored.
    const zm::utils::LogLevel level = torrentOnly ? LOG_ERROR : LOG_WARNING;
    WriteLog(level, String::Format(L"torrent file(name = \"%s\"): can't read torrent", record->GetTorrentPath()));
    WriteLog(level, String::Format(L"original file(name = \"%s\"): FAIL", record->name));
    if (torrentOnly) return false;
    record->state = IntegrityFileRecord::HTTP_QUEUED;
  }
  queue_.clear();
  // One queue entry stands for one distinct content: five ready files, three of them equal, give
  // three entries.
  for (const auto& group : groups_) queue_.push_back(group.first);
  if (queue_.empty()) {
    finished = true;
    return true;
  }
  WriteLog(LOG_INFO, L"Download original files via Bittorrent...");
  // Private data forbids uploading whatever the settings say; otherwise a seeding mode of 0 does.
  bool forbidUpload = private_;
  if (!forbidUpload) forbidUpload = zm::utils::LauncherInfoSingle::Instance()->settings.GetSeedingMode() == 0;
  torrents_ = std::make_unique<ActionTorrents>(part_, forbidUpload);
  PostIntegrityPassStart(L"INTEGRITY_TARGET_STATE_PTP_INIT");
  progress_.Restart(sizes_.total.Get());
  return true;
}

bool TorrentRepair::pvt_AddTorrents() {
  ActionTorrents& torrents = *torrents_;
  const bool torrentOnly = IsTorrentOnly();
  const String root = IntegrityFileRecord::GetGameRoot();
  // The limit counts torrents and not files, since the records of one group share a single entry
  // in requests_. It is checked between groups, so a group is always gone through as a whole.
  while (!queue_.empty() && requests_.size() < kIntegrityMaxInFlight) {
    const zm::ptp::InfoHash hash = queue_.front();
    queue_.pop_front();
    for (TorrentGroupEntry& entry : groups_[hash]) {
      IntegrityFileRecord& record = *entry.record;
      if (record.state != IntegrityFileRecord::TORRENT_FILE_READY) continue;
      WriteLog(LOG_INFO, String::Format(L"original file: name=\"%s\", size=%.0f", record.name,
                                        static_cast<double>(record.size)));
      const String torrentFile = record.GetTorrentPath();
      if (!zm::utils::SysPathExists(torrentFile.c_str())) continue;
      if (!record.folder.empty()) {
        try {
          zm::utils::CreateFoldersBeneath(root, record.folder);
        } catch (const zm::Exception& error) {
          WriteLog(LOG_ERROR, String::Format(L"original file(name = \"%s\"): event=\"%s\", %s", record.name,
                                             error.What(), error.Message()));
          WriteLog(LOG_ERROR, String::Format(L"original file(name = \"%s\"): FAIL", record.name));
          continue;
        }
      }
      // The file's own HTTP address is given to the torrent as a web seed, so the content can also
      // come from the repository.
      const std::set<String> webSeeds{record.GetFileUrl()};
      const std::int32_t id = torrents.CreateTorrent(torrentFile, record.GetPartialPath(), record.uniqueName,
                                                     record.size, &webSeeds, ActionTorrents::kConnectionsPerSeed);
      if (id == zm::ptp::kNoTorrent) {
        const zm::utils::LogLevel level = torrentOnly ? LOG_ERROR : LOG_WARNING;
        WriteLog(level, String::Format(L"torrent file(name = \"%s\"): can't create torrent: file=\"%s\"", torrentFile,
                                       record.GetPartialPath()));
        WriteLog(level, String::Format(L"original file(name = \"%s\"): FAIL", record.name));
        if (torrentOnly) return false;
        // Over HTTP, unless an equal file's torrent brings it first.
        record.state = IntegrityFileRecord::HTTP_QUEUED;
        continue;
      }
      // Equal records are all marked as added, but only the first is entered under the id. With
      // equal files A, B and C, requests_ and torrentId point to A alone; B and C are served from
      // A's download in pvt_OnDownloaded.
      record.state = IntegrityFileRecord::PTP_ADDED;
      // Equal content is one torrent: it stays with the first record.
      const auto key = static_cast<std::uint32_t>(id);
      if (requests_.count(key) == 0) {
        entry.torrentId = id;
        requests_[key] = &record;
      }
    }
  }
  return true;
}

// Returns false when the whole pass has to fail. Notifications never do that, and alerts that are
// neither notification nor error are ignored. An error for an id without an open record cannot be
// pinned to a file, so it is taken as a failure of the session.
bool TorrentRepair::pvt_HandleAlert(const zm::Alert& alert) {
  const std::int32_t id = TorrentIdOf(alert.GetContext());
  if (alert.Category() == zm::Alert::kCategoryNotification) {
    WriteLog(LOG_INFO, String::Format(L"%s: %s", alert.What(), alert.Message()));
    DispatchAlert(alert, [&](const ptp_complete_alert&) { pvt_OnDownloaded(id); });
    return true;
  }
  if (alert.Category() != zm::Alert::kCategoryError) return true;
  // A torrent that could not be added was dealt with when it was made.
  if (id == zm::ptp::kNoTorrent) return true;
  const bool torrentOnly = IsTorrentOnly();
  const zm::utils::LogLevel level = torrentOnly ? LOG_ERROR : LOG_WARNING;
  const auto found = requests_.find(static_cast<std::uint32_t>(id));
  if (found == requests_.end()) {
    WriteLog(level, String::Format(L"torrent session: event=\"%s\", %s", alert.What(), alert.Message()));
    WriteLog(level, L"torrent downloading: FAIL");
    return false;
  }
  IntegrityFileRecord& record = *found->second;
  String what(alert.What());
  String message = alert.Message();
  bool moveError = false;
  // Takes the kind and text of the error itself in place of the general ones of the alert.
  const auto describe = [&](const ptp_error& error) {
    what = error.GetKind();
    message = error.GetMessageText();
  };
  DispatchAlert(
      alert,
      [&](const ptp_move_error& error) {
        describe(error);
        moveError = true;
      },
      [&](const ptp_rename_error& error) {
        describe(error);
        moveError = true;
      },
      describe);
  const zm::utils::LogLevel errorLevel = moveError ? LOG_ERROR : level;
  WriteLog(errorLevel, String::Format(L"original file(name = \"%s\"): what=\"%s\", msg=\"%s\"", record.name, what,
                                      message));
  WriteLog(errorLevel, String::Format(L"original file(name = \"%s\"): FAIL", record.name));
  // A failed move or rename fails the pass even when HTTP may be used, and leaves the record in
  // requests_, where Step finds it and hands it on.
  if (moveError) return false;
  record.state = IntegrityFileRecord::HTTP_QUEUED;
  requests_.erase(found);
  torrents_->RemoveTorrent(id);
  // With HTTP allowed, losing one torrent is no failure of the pass: its record is already queued
  // for HTTP.
  return !torrentOnly;
}

void TorrentRepair::pvt_OnDownloaded(std::int32_t torrentId) {
  const auto found = requests_.find(static_cast<std::uint32_t>(torrentId));
  if (found == requests_.end()) return;
  IntegrityFileRecord& finished = *found->second;
  WriteLog(LOG_INFO, String::Format(L"original file(name = \"%s\"): SUCCESS", finished.name));
  // Set before the loop below, which uses this state to leave out the record that owns the
  // download.
  finished.state = IntegrityFileRecord::PTP_DONE;

  zm::ptp::InfoHash hash{};
  String name;
  // The hash leads to the group and the name to the file on disk; both are asked for while the
  // torrent still exists.
  zm::ptp::Torrents::Instance().GetInfoHash(torrentId, hash);
  zm::ptp::Torrents::Instance().GetName(torrentId, name);
  const auto group = groups_.find(hash);
  if (group != groups_.end()) {
    for (TorrentGroupEntry& entry : group->second) {
      IntegrityFileRecord& record = *entry.record;
      if (record.state == IntegrityFileRecord::PTP_DONE) continue;
      // Set before the copy is tried, so that when anything below throws, the record is already
      // left to the HTTP pass. Only a copy that is in place turns it to VALID.
      record.state = IntegrityFileRecord::HTTP_QUEUED;
      if (entry.torrentId) requests_.erase(static_cast<std::uint32_t>(*entry.torrentId));
      try {
        // The torrent's name is its first record's unique name.
        const std::optional<String> source = GetPatchFolderPath(name);
        if (!source) ZM_THROW_USR(String::Format(L"Unusable torrent name \"%s\"", name));
        zm::utils::BeneathEntry entryOnDisk;
        // The source must be an existing plain file beneath the update folder; a folder of that
        // name is refused like a missing file.
        if (!zm::utils::QueryBeneath(GetPatchFolder(), name, &entryOnDisk) ||
            entryOnDisk.kind != zm::utils::BeneathKind::File)
          ZM_THROW_SYS(zm::win32::ERROR_FILE_NOT_FOUND);
        // Copied beside it first: the game folder is only ever entered by a
        // rename that never follows a link.
        zm::utils::CopyFileSafe(source->c_str(), record.GetUpdatePath().c_str());
        MoveDownloadIntoPlace(record);
        WriteLog(LOG_INFO, String::Format(L"Cloned file(name = \"%s\") to \"%s\"", *source, record.GetGamePath()));
        record.state = IntegrityFileRecord::VALID;
        ReportCheckedFile(record);
      } catch (const zm::Exception& error) {
        WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
      }
    }
  }
  // The iterator is still good: erasing other keys of a std::map does not disturb it, and the
  // record holding this id was skipped in the loop.
  requests_.erase(found);
  // While more torrents wait, the finished one is taken out of the session; with an empty queue it
  // stays until pvt_End drops the session.
  if (!queue_.empty()) torrents_->RemoveTorrent(torrentId);
}

// A failed move does not stop the loop, so the other finished downloads still get into place. The
// failed record keeps PTP_DONE.
bool TorrentRepair::MoveDownloads() {
  bool result = true;
  for (auto& entry : records_) {
    IntegrityFileRecord& record = *entry.second;
    if (record.state != IntegrityFileRecord::PTP_DONE) continue;
    WriteLog(LOG_INFO, String::Format(L"Move original file(name = \"%s\") to \"%s\"", record.uniqueName,
                                      record.GetGamePath()));
    if (!placement_.Place(record)) result = false;
  }
  return result;
}
