// The repair's BitTorrent side: the torrent file of every file to restore
// (or, over HTTP only, whether the server has the file), the download of
// one torrent per distinct content with copies onto the equal files, and
// the move of the downloads into the game folder.

#include <set>
#include <vector>

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Files/WholeFile.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/ContentTexts.h"
#include "Engines/Torrent/Torrents.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Update/Actions/Foundation/Alerts/HttpRequestAlerts.h"
#include "Update/Actions/Foundation/Alerts/PtpAlerts.h"
#include "Update/Actions/Foundation/PatchFolder.h"
#include "Update/Actions/Integrity/ActionIntegrity.h"
#include "Update/Actions/Transfer/ActionHttpDataRequests.h"
#include "Update/Actions/Transfer/ActionTorrents.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

String NotFoundLine(std::uint32_t id, const String& part, const String& version, const String& file) {
  return String::Format(L"http request(id = %u): integrity information for part \"%s\" version \"%s\" was not found "
                        L"(file: %s). Reset part version to unknown.",
                        id, part, version, file);
}

bool IsNotFound(const zm::Alert& alert) {
  const auto* error = dynamic_cast<const http_request_error*>(&alert);
  return error && error->GetStatusCode() == 404;
}

}  // namespace

// ---- availability: torrent files and HEAD checks ----

std::int32_t ActionIntegrity::pvt_CheckAvailability(bool& finished) {
  if (!stepStarted_) {
    const std::int32_t start = pvt_Transport() == zm::utils::TRANSPORT_HTTP ? IntegrityFileRecord::HEAD_QUEUED
                                                                            : IntegrityFileRecord::TORRENT_FILE_QUEUED;
    pending_.clear();
    for (auto& entry : records_) {
      IntegrityFileRecord& record = *entry.second;
      if (record.state != IntegrityFileRecord::NEEDS_DOWNLOAD) continue;
      if (record.available && !*record.available) {
        WriteLog(LOG_INFO, String::Format(L"%s is marked as missing in integrity filelist.", record.Describe()));
        pending_.clear();
        finished = true;
        return AVAILABILITY_SKIP;
      }
      record.state = start;
      pending_.push_back(&record);
    }
    if (pending_.empty()) {
      WriteLog(LOG_INFO, L"All checked integrity files are already downloaded.");
      finished = true;
      return AVAILABILITY_OK;
    }
    pvt_PostStart(L"INTEGRITY_TARGET_STATE_PTP_INIT");
    auto batch = std::make_unique<ActionHttpDataRequests>(GetName());
    batch->SetBodyLimit(kMaxTorrentFileBytes);
    subAction_ = std::move(batch);
    stepStarted_ = true;
  }

  pvt_SendAvailabilityRequests();
  subAction_->Step();
  const std::int32_t result = pvt_HandleAvailabilityAlerts();
  if (result != AVAILABILITY_OK || (subAction_->IsDone() && requests_.empty() && pending_.empty())) {
    finished = true;
    pvt_EndSubAction();
  }
  return result;
}

void ActionIntegrity::pvt_SendAvailabilityRequests() {
  auto& batch = static_cast<ActionHttpDataRequests&>(*subAction_);
  while (!pending_.empty() && requests_.size() < kMaxInFlight) {
    IntegrityFileRecord* record = pending_.front();
    pending_.pop_front();
    if (record->state == IntegrityFileRecord::TORRENT_FILE_QUEUED) {
      record->state = IntegrityFileRecord::TORRENT_FILE_SENT;
      const String url = record->GetTorrentUrl();
      const std::uint32_t id = batch.PrepareRequest(url.c_str(), zm::http::INET_VERB_GET);
      WriteLog(LOG_INFO, String::Format(L"prepare http request(id = %u): file=\"%s.torrent\", url=\"%s\"", id,
                                        record->uniqueName, url));
      requests_[id] = record;
    } else if (record->state == IntegrityFileRecord::HEAD_QUEUED) {
      record->state = IntegrityFileRecord::HEAD_SENT;
      const String url = record->GetFileUrl();
      const std::uint32_t id = batch.PrepareRequest(url.c_str(), zm::http::INET_VERB_HEAD);
      WriteLog(LOG_INFO, String::Format(L"Check file by http head request(id = %u): file=\"%s\", url=\"%s\"", id,
                                        record->name, url));
      requests_[id] = record;
    }
  }
}

std::int32_t ActionIntegrity::pvt_HandleAvailabilityAlerts() {
  auto& batch = static_cast<ActionHttpDataRequests&>(*subAction_);
  const bool torrentOnly = pvt_Transport() == zm::utils::TRANSPORT_TORRENT;
  for (zm::AlertPtr alert = batch.PopAlert(); alert; alert = batch.PopAlert()) {
    const std::uint32_t id = HttpRequestIdOf(alert->GetContext());
    const auto found = requests_.find(id);
    if (found == requests_.end()) continue;
    IntegrityFileRecord& record = *found->second;
    if (dynamic_cast<const http_request_complete_alert*>(alert.get())) {
      WriteLog(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
      if (record.state == IntegrityFileRecord::TORRENT_FILE_SENT) {
        if (pvt_WriteTorrentFile(record.GetTorrentPath(), batch.GetData(id), batch.GetDataLength(id))) {
          record.available = true;
          record.state = IntegrityFileRecord::TORRENT_FILE_READY;
        } else if (torrentOnly) {
          WriteLog(LOG_ERROR, String::Format(L"http request(id = %u): FAIL", id));
          return AVAILABILITY_FAILED;
        } else {
          WriteLog(LOG_WARNING, String::Format(L"http request(id = %u): FAIL", id));
          record.state = IntegrityFileRecord::HEAD_QUEUED;
          pending_.push_front(&record);
        }
      } else if (record.state == IntegrityFileRecord::HEAD_SENT) {
        WriteLog(LOG_INFO, String::Format(L"http request(id = %u): File available by http.", id));
        record.available = true;
        record.state = IntegrityFileRecord::HTTP_QUEUED;
      }
      requests_.erase(found);
      continue;
    }
    if (!dynamic_cast<const http_request_alert*>(alert.get()) || alert->Category() != zm::Alert::kCategoryError)
      continue;
    if (record.state == IntegrityFileRecord::HEAD_SENT) {
      if (IsNotFound(*alert)) {
        record.available = false;
        WriteLog(LOG_WARNING, NotFoundLine(id, GetName(), pvt_PartVersion(), record.name));
        return AVAILABILITY_SKIP;
      }
      // The file stays unrepaired; the end of the repair reports it.
      WriteLog(LOG_INFO, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\". Fail to check file "
                                        L"availability.",
                                        id, alert->What(), alert->Message()));
    } else if (record.state == IntegrityFileRecord::TORRENT_FILE_SENT) {
      const zm::utils::LogLevel level = torrentOnly ? LOG_ERROR : LOG_WARNING;
      WriteLog(level, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\"", id, alert->What(),
                                     alert->Message()));
      WriteLog(level, String::Format(L"http request(id = %u): FAIL", id));
      if (torrentOnly) return AVAILABILITY_FAILED;
      record.state = IntegrityFileRecord::HEAD_QUEUED;
      pending_.push_front(&record);
    }
    requests_.erase(found);
  }
  return AVAILABILITY_OK;
}

bool ActionIntegrity::pvt_WriteTorrentFile(const String& path, const char* data, std::uint64_t size) {
  if (!data || size == 0) return false;
  try {
    // Replaced whole: a link in the file's place is replaced, never written
    // through.
    zm::utils::WriteFileSafe(path.c_str(), data, static_cast<std::size_t>(size));
    return true;
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"create torrent file: path=\"%s\", what=\"%s\", msg=\"%s\"", path,
                                       error.What(), error.Message()));
    return false;
  }
}

// ---- BitTorrent download ----

bool ActionIntegrity::pvt_DownloadByTorrent(bool& finished) {
  if (!stepStarted_) {
    if (!pvt_StartTorrentPass(finished)) return false;
    if (finished) return true;
  }
  auto& torrents = static_cast<ActionTorrents&>(*subAction_);
  if (!pvt_AddTorrents()) return false;

  torrents.Step();
  bool ok = true;
  for (zm::AlertPtr alert = torrents.PopAlert(); ok && alert; alert = torrents.PopAlert())
    ok = pvt_HandleTorrentAlert(*alert);
  pvt_ReportTorrentProgress();

  bool passFinished = false;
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
    pvt_EndSubAction();
  }
  return ok;
}

bool ActionIntegrity::pvt_StartTorrentPass(bool& finished) {
  std::vector<IntegrityFileRecord*> ready;
  for (auto& entry : records_)
    if (entry.second->state == IntegrityFileRecord::TORRENT_FILE_READY) ready.push_back(entry.second.get());
  torrentGroups_ = GroupRecordsByInfoHash(ready);
  const bool torrentOnly = pvt_Transport() == zm::utils::TRANSPORT_TORRENT;
  std::set<const IntegrityFileRecord*> grouped;
  for (const auto& group : torrentGroups_)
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
  torrentQueue_.clear();
  for (const auto& group : torrentGroups_) torrentQueue_.push_back(group.first);
  if (torrentQueue_.empty()) {
    finished = true;
    return true;
  }
  WriteLog(LOG_INFO, L"Download original files via Bittorrent...");
  bool forbidUpload = privateP2p_;
  if (!forbidUpload) forbidUpload = zm::utils::LauncherInfoSingle::Instance()->settings.GetSeedingMode() == 0;
  subAction_ = std::make_unique<ActionTorrents>(GetName(), forbidUpload);
  stepStarted_ = true;
  pvt_PostStart(L"INTEGRITY_TARGET_STATE_PTP_INIT");
  progress_.Reset();
  progress_.SetTotal(totalSize_.Get());
  return true;
}

bool ActionIntegrity::pvt_AddTorrents() {
  auto& torrents = static_cast<ActionTorrents&>(*subAction_);
  const bool torrentOnly = pvt_Transport() == zm::utils::TRANSPORT_TORRENT;
  const String root = IntegrityFileRecord::GetGameRoot();
  while (!torrentQueue_.empty() && requests_.size() < kMaxInFlight) {
    const zm::ptp::InfoHash hash = torrentQueue_.front();
    torrentQueue_.pop_front();
    for (TorrentGroupEntry& entry : torrentGroups_[hash]) {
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

bool ActionIntegrity::pvt_HandleTorrentAlert(const zm::Alert& alert) {
  auto& torrents = static_cast<ActionTorrents&>(*subAction_);
  const std::int32_t id = TorrentIdOf(alert.GetContext());
  if (alert.Category() == zm::Alert::kCategoryNotification) {
    WriteLog(LOG_INFO, String::Format(L"%s: %s", alert.What(), alert.Message()));
    if (dynamic_cast<const ptp_complete_alert*>(&alert)) pvt_OnOriginalDownloaded(id);
    return true;
  }
  if (alert.Category() != zm::Alert::kCategoryError) return true;
  // A torrent that could not be added was dealt with when it was made.
  if (id == zm::ptp::kNoTorrent) return true;
  const bool torrentOnly = pvt_Transport() == zm::utils::TRANSPORT_TORRENT;
  const zm::utils::LogLevel level = torrentOnly ? LOG_ERROR : LOG_WARNING;
  const auto found = requests_.find(static_cast<std::uint32_t>(id));
  if (found == requests_.end()) {
    WriteLog(level, String::Format(L"torrent session: event=\"%s\", %s", alert.What(), alert.Message()));
    WriteLog(level, L"torrent downloading: FAIL");
    return false;
  }
  IntegrityFileRecord& record = *found->second;
  const auto* error = dynamic_cast<const ptp_error*>(&alert);
  const bool moveError = dynamic_cast<const ptp_move_error*>(&alert) || dynamic_cast<const ptp_rename_error*>(&alert);
  const String what = error ? error->GetKind() : String(alert.What());
  const String message = error ? error->GetMessageText() : alert.Message();
  const zm::utils::LogLevel errorLevel = moveError ? LOG_ERROR : level;
  WriteLog(errorLevel, String::Format(L"original file(name = \"%s\"): what=\"%s\", msg=\"%s\"", record.name, what,
                                      message));
  WriteLog(errorLevel, String::Format(L"original file(name = \"%s\"): FAIL", record.name));
  if (moveError) return false;
  record.state = IntegrityFileRecord::HTTP_QUEUED;
  requests_.erase(found);
  torrents.RemoveTorrent(id);
  return !torrentOnly;
}

void ActionIntegrity::pvt_OnOriginalDownloaded(std::int32_t torrentId) {
  const auto found = requests_.find(static_cast<std::uint32_t>(torrentId));
  if (found == requests_.end()) return;
  IntegrityFileRecord& finished = *found->second;
  WriteLog(LOG_INFO, String::Format(L"original file(name = \"%s\"): SUCCESS", finished.name));
  finished.state = IntegrityFileRecord::PTP_DONE;

  zm::ptp::InfoHash hash{};
  String name;
  zm::ptp::Torrents::Instance().GetInfoHash(torrentId, hash);
  zm::ptp::Torrents::Instance().GetName(torrentId, name);
  const String root = IntegrityFileRecord::GetGameRoot();
  const auto group = torrentGroups_.find(hash);
  if (group != torrentGroups_.end()) {
    for (TorrentGroupEntry& entry : group->second) {
      IntegrityFileRecord& record = *entry.record;
      if (record.state == IntegrityFileRecord::PTP_DONE) continue;
      record.state = IntegrityFileRecord::HTTP_QUEUED;
      if (entry.torrentId) requests_.erase(static_cast<std::uint32_t>(*entry.torrentId));
      try {
        // The torrent's name is its first record's unique name.
        const std::optional<String> source = GetPatchFolderPath(name);
        if (!source) ZM_THROW_USR(String::Format(L"Unusable torrent name \"%s\"", name));
        zm::utils::BeneathEntry entryOnDisk;
        if (!zm::utils::QueryBeneath(GetPatchFolder(), name, &entryOnDisk) ||
            entryOnDisk.kind != zm::utils::BeneathKind::File)
          ZM_THROW_SYS(zm::win32::ERROR_FILE_NOT_FOUND);
        // Copied beside it first: the game folder is only ever entered by a
        // rename that never follows a link.
        zm::utils::CopyFileSafe(source->c_str(), record.GetUpdatePath().c_str());
        pvt_MoveIntoPlace(record);
        WriteLog(LOG_INFO, String::Format(L"Cloned file(name = \"%s\") to \"%s\"", *source, record.GetGamePath()));
        record.state = IntegrityFileRecord::VALID;
        pvt_ReportCheckedFile(record);
      } catch (const zm::Exception& error) {
        WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
      }
    }
  }
  requests_.erase(found);
  if (!torrentQueue_.empty()) static_cast<ActionTorrents&>(*subAction_).RemoveTorrent(torrentId);
}

void ActionIntegrity::pvt_ReportTorrentProgress() {
  if (!progress_.IsSampleDue()) return;
  const auto& torrents = static_cast<const ActionTorrents&>(*subAction_);
  const std::uint64_t done = torrents.GetDoneBytes();
  progress_.SetTransferred(torrents.GetPayloadBytes());
  progress_.SetDone(done);
  progress_.UpdateSpeed();
  if (done != 0) {
    PostSetProgressBar(progress_.GetPercent(), progress_.GetStatsText().c_str(), progress_.GetSpeedText().c_str());
    pvt_PostStatus(L"INTEGRITY_TARGET_STATE_DOWNLOAD_PROGRESS", PROGRESS_KIND_DOWNLOADING);
  } else {
    PostSetProgressBar(progress_.GetPercent(), progress_.GetTimerText(kTorrentTimerLimit).c_str(), nullptr);
  }
}

// ---- moves of the BitTorrent downloads ----

bool ActionIntegrity::pvt_MoveOriginals() {
  bool result = true;
  for (auto& entry : records_) {
    IntegrityFileRecord& record = *entry.second;
    if (record.state != IntegrityFileRecord::PTP_DONE) continue;
    WriteLog(LOG_INFO, String::Format(L"Move original file(name = \"%s\") to \"%s\"", record.uniqueName,
                                      record.GetGamePath()));
    try {
      pvt_MoveIntoPlace(record);
    } catch (const zm::Exception& error) {
      WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
      result = false;
      continue;
    }
    validSize_.Add(record.size);
    pvt_ReportCheckedFile(record);
    record.state = IntegrityFileRecord::VALID;
  }
  return result;
}
