/*
 * Keeps one record per torrent of the process-wide session and moves it from running to renaming
 * to complete, or to stopped on a failure. Each step first turns the session's events into state
 * changes and alerts, then, on the first pass of a new second or on the pass after a torrent's
 * end, adds up the progress, looks for stalled torrents and decides whether the action is done. A
 * finished download is complete only when a later event confirms its rename. The records belong to
 * torrents_; names_ holds bare pointers into it, so both must change together.
 */
#include "Update/Actions/Transfer/ActionTorrents.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>
#include <vector>

#include "Base/Errors/Exception.h"
#include "Base/Files/RelativePath.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Log/Log.h"
#include "Base/Threads/Stopwatch.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/PatchFolder.h"
#include "Engines/Torrent/Torrents.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Foundation/Alerts/PtpAlerts.h"
#include "Update/Actions/Transfer/TorrentPeerStatistics.h"

using zm::String;
using zm::ptp::kNoTorrent;
using zm::ptp::TorrentEvent;
using zm::ptp::TorrentEventType;

namespace {

zm::ptp::Torrents& Session() { return zm::ptp::Torrents::Instance(); }

const boost::system::error_category& SystemCategory() { return boost::system::system_category(); }

}  // namespace

// Going through intptr_t keeps the sign: -1 becomes a pointer with all bits set, which TorrentIdOf
// narrows back to -1, while 0 becomes the null context that session alerts use.
void* TorrentContext(std::int32_t id) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(id)); }

std::int32_t TorrentIdOf(const void* context) {
  return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(context));
}

ActionTorrents::ActionTorrents(String name, bool forbidUpload) : Action(std::move(name)) {
  int port = 0;
  std::uint32_t limit = 0;
  {
    // Read apart from the session's start: the session takes its own lock.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    port = config->settings.GetTorrentPortsBegin();
    limit = config->settings.GetDownloadingSpeedLimit();
  }
  if (!Session().Init(port, forbidUpload)) {
    PostAlert(ptp_error(nullptr, L"session", L"start torrent session - failed", 0, SystemCategory()));
    return;
  }
  Session().SetDownloadRateLimit(static_cast<int>(std::min<std::uint32_t>(limit, INT_MAX)));
}

// Shutdown comes last because the upload total is read from the session and every removal still
// calls into it.
ActionTorrents::~ActionTorrents() {
  zm::ptp::SessionStatus status;
  if (Session().GetSessionStatus(status)) {
    stats::ReportToCollector([&](stats::StatisticsCollector& collector) {
      collector.SetUploadSize(static_cast<std::uint64_t>(status.totalPayloadUpload));
    });
  }
  RemoveAllTorrents();
  Session().Shutdown();
}

// lastRunTime_ starts at the current second, so progress is first computed when the clock has
// moved on, or on the pass after a torrent's end. doneBytes_ is not reset: a restart never shows
// less progress than before.
bool ActionTorrents::Start() {
  startTime_ = lastRunTime_ = zm::utils::GetTickSeconds();
  torrentEnded_ = false;
  completedBytes_.Set(0);
  completedPayloadBytes_.Set(0);
  return true;
}

void ActionTorrents::Stop() { RemoveAllTorrents(); }

std::int32_t ActionTorrents::CreateTorrent(const String& torrentFile, const String& targetFile, const String& name,
                                           std::uint64_t size, const std::set<String>* webSeeds,
                                           std::int32_t connectionsPerSeed) {
  auto record = std::make_unique<TorrentRecord>();
  zm::ptp::TorrentAddParams params;
  params.torrentFile = torrentFile;
  params.targetFile = targetFile;
  params.name = name;
  if (webSeeds) params.webSeeds.assign(webSeeds->begin(), webSeeds->end());
  params.connectionsPerSeed = webSeeds && webSeeds->size() > 1 ? 1 : connectionsPerSeed;
  const std::int32_t id = Session().AddTorrent(params);
  record->id = id;
  // A torrent that could not be added still gets a record, under kNoTorrent and already stopped,
  // so pvt_UpdateProgress passes over it. A second failure finds that key taken and its record is
  // dropped.
  if (id == kNoTorrent) {
    PostAlert(ptp_error(TorrentContext(kNoTorrent), torrentFile.c_str(), L"create torrent - failed", 0,
                        SystemCategory()));
    record->state.store(TORRENT_STOPPED);
  } else {
    record->state.store(TORRENT_RUNNING);
    Session().GetName(id, record->name);
  }
  record->addedTime = record->lastGrowthTime = zm::utils::GetTickSeconds();
  totalBytes_.Add(size);
  record->size = size;

  // The same content added twice is one torrent: the first record stays.
  TorrentRecord* entered = record.get();
  // When the id is taken, the new record may already be destroyed here, so entered must not be
  // used before this check. Leaving early also keeps failed torrents out of names_ and webSeeds_.
  if (!torrents_.emplace(id, std::move(record)).second || id == kNoTorrent) return id;
  names_.emplace(entered->name, entered);
  std::set<String> seeds;
  // The seeds are asked back from the session instead of copied from the argument, so that
  // RestoreWebSeeds later compares two lists from the same source.
  if (Session().GetWebSeeds(id, seeds) && !seeds.empty()) webSeeds_.emplace(id, std::move(seeds));
  return id;
}

std::int32_t ActionTorrents::CreateTorrent(const String& torrentFile, const String& targetFile, std::uint64_t size,
                                           const std::set<String>* webSeeds, std::int32_t connectionsPerSeed) {
  return CreateTorrent(torrentFile, targetFile, String(), size, webSeeds, connectionsPerSeed);
}

void ActionTorrents::RemoveTorrent(std::int32_t id) {
  const auto found = torrents_.find(id);
  if (found == torrents_.end()) return;
  // Two torrents can carry the same name, and names_ then points at the first one only. The
  // pointer is compared so that removing the second leaves that entry alone, and the entry goes
  // before the record it points to.
  const auto named = names_.find(found->second->name);
  if (named != names_.end() && named->second == found->second.get()) names_.erase(named);
  webSeeds_.erase(id);
  if (id != kNoTorrent) Session().RemoveTorrent(id, false);
  torrents_.erase(found);
}

// Each call erases the first entry, so the loop ends. RemoveTorrent must take the id by value, as
// the map node it was read from is destroyed on the way.
void ActionTorrents::RemoveAllTorrents() {
  while (!torrents_.empty()) RemoveTorrent(torrents_.begin()->first);
}

// Only asks for the rename; the result arrives in a later step as a FileRenamed or
// FileRenameFailed event.
void ActionTorrents::RenameTorrentFile(std::int32_t id, const String& newName) {
  if (id == kNoTorrent || !pvt_Find(id)) return;
  Session().RenameFile(id, newName.c_str());
}

void ActionTorrents::RestoreWebSeeds() {
  for (const auto& [id, stored] : webSeeds_) {
    std::set<String> current;
    // Equal counts are taken as nothing lost. Otherwise, with a, b and c stored and a and c
    // current, only b is added again; set_difference relies on both sets being sorted.
    if (!Session().GetWebSeeds(id, current) || current.size() == stored.size()) continue;
    std::vector<String> missing;
    std::set_difference(stored.begin(), stored.end(), current.begin(), current.end(), std::back_inserter(missing));
    if (!missing.empty()) Session().AddWebSeeds(id, missing);
  }
}

const ActionTorrents::TorrentRecord* ActionTorrents::FindTorrent(std::int32_t id) const {
  const auto found = torrents_.find(id);
  return found == torrents_.end() ? nullptr : found->second.get();
}

ActionTorrents::TorrentRecord* ActionTorrents::pvt_Find(std::int32_t id) {
  const auto found = torrents_.find(id);
  return found == torrents_.end() ? nullptr : found->second.get();
}

float ActionTorrents::GetBytesRatio() const {
  const std::uint64_t done = GetDoneBytes();
  const std::uint64_t total = GetTotalBytes();
  return total == 0 ? 0.0f : static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

void ActionTorrents::OnRun() {
  const std::deque<TorrentEvent> events = Session().PopAlerts();
  zm::ptp::SessionStatus status;
  if (Session().GetSessionStatus(status)) {
    stats::ReportToCollector(
        [&](stats::StatisticsCollector& collector) { collector.OnTorrentStateTick(status.payloadDownloadRate); });
  }
  // Takes the previous pass's flag and clears it, so that this pass's events can set it anew. If a
  // torrent completes in pass 5, that pass skips the progress, and pass 6 computes it even within
  // the same second.
  const bool endedBefore = std::exchange(torrentEnded_, false);
  for (const TorrentEvent& event : events) {
    if (!pvt_HandleEvent(event)) break;
  }

  const std::uint64_t now = zm::utils::GetTickSeconds();
  bool done = false;
  // The last torrent's end need not wait for the next second, but the end
  // waits one pass after a torrent's own: its owner reads that alert while
  // the torrent is still in the session (the end removes them all).
  if ((now > lastRunTime_ || endedBefore) && !torrentEnded_) done = pvt_UpdateProgress(now);
  lastRunTime_ = now;
  if (done) {
    SetDone();
    TorrentPeerStatistics statistics;
    Session().FlushPeerStatistics(statistics);
    return;
  }
  // Counts passes, not time, so the interval depends on how often the owner steps the action.
  // After a reset 50000 passes only count up, and the next one restores.
  if (restoreCounter_++ >= kWebSeedRestorePasses) {
    RestoreWebSeeds();
    restoreCounter_ = 0;
  }
}

bool ActionTorrents::pvt_HandleEvent(const TorrentEvent& event) {
  // Events of the session and of torrents that are not ours carry no id.
  TorrentRecord* record = event.torrentId == kNoTorrent ? nullptr : pvt_Find(event.torrentId);
  // TORRENT_BUILDING merely stands in for a missing record here; every case that reads the state
  // tests the record as well.
  const std::int32_t state = record ? record->state.load() : TORRENT_BUILDING;
  void* context = TorrentContext(event.torrentId);
  switch (event.type) {
    case TorrentEventType::TorrentFinished:
      if (event.named && record && state != TORRENT_STOPPED) pvt_OnTorrentFinished(*record, event);
      break;
    case TorrentEventType::FileRenamed:
      if (!event.named || !record) break;
      // While the record is in TORRENT_RENAMING this is the last step of its download. In any
      // other state the rename was asked for from outside and is only reported.
      if (state == TORRENT_RENAMING)
        pvt_OnFileRenamed(*record, event);
      else
        PostAlert(ptp_renamed_alert(context, event.torrentName.c_str()));
      break;
    case TorrentEventType::FileRenameFailed:
      if (!event.named || !record) break;
      // A failed final rename has to end the torrent: the stall timeout only runs while a torrent
      // downloads, so a record left in TORRENT_RENAMING would keep the action from ever being
      // done.
      if (state != TORRENT_STOPPED) {
        pvt_Fail(*record, event.what.c_str(), event.message, boost::system::error_code());
      } else {
        PostAlert(ptp_rename_error(context, event.what.c_str(), event.message.c_str(), 0, SystemCategory()));
      }
      break;
    case TorrentEventType::StateChanged:
      if (event.state == zm::ptp::TORRENT_DOWNLOADING && record && state != TORRENT_STOPPED) {
        zm::ptp::TorrentStatus status;
        if (Session().GetStatus(record->id, status))
          record->downloadStartValue = static_cast<std::uint32_t>(status.totalWantedDone);
      }
      break;
    case TorrentEventType::FileError:
      // A torrent that moves no data arrives here too.
      if (event.named && record && state != TORRENT_STOPPED) pvt_Fail(*record, event.what.c_str(), event.message, event.error);
      break;
    case TorrentEventType::ListenFailed:
      // Only a failure reported with port 0 ends the action; those that name another port are
      // passed over.
      if (event.port != 0) break;
      PostAlert(ptp_error(nullptr, event.what.c_str(), event.message.c_str(), 0, SystemCategory()));
      SetDone();
      return false;
    case TorrentEventType::UrlSeed:
      // The library never asks a failed seed again; the restore brings it back.
      if (event.torrentId != kNoTorrent) Session().RemoveWebSeed(event.torrentId, event.url);
      break;
    default:
      break;
  }
  return true;
}

void ActionTorrents::pvt_OnTorrentFinished(TorrentRecord& record, const TorrentEvent& event) {
  const String& name = event.torrentName;
  // The name comes from the torrent file: it may only ever name a file of
  // the update folder.
  if (!zm::utils::IsPlainFileName(name)) {
    pvt_Fail(record, L"torrent_finished", String::Format(L"unusable torrent name \"%s\"", name),
             boost::system::error_code());
    return;
  }
  // A file already at the final name has to make way for the rename. A failed delete is only
  // logged, because a rename that fails in turn comes back as an event and stops the torrent.
  try {
    zm::utils::DeletePathBeneathSafe(GetPatchFolder(), name);
  } catch (const zm::Exception& e) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR, String::Format(L"%s: %s", e.What(), e.Message()));
  }
  // Without this state pvt_HandleEvent would post a plain renamed alert for the coming event, and
  // the torrent would never become complete.
  record.state.store(TORRENT_RENAMING);
  RenameTorrentFile(record.id, name);
}

void ActionTorrents::pvt_OnFileRenamed(TorrentRecord& record, const TorrentEvent& event) {
  std::int64_t age = 0;
  std::uint32_t value = 0;
  // The alert reports what arrived since downloading began: with 1000 now and 300 at the start it
  // carries 700.
  Session().GetAgeAndStatusValue(record.id, age, value);
  // The start is read when its event is handled, which can be after the
  // last piece arrived: a later start than end counts as nothing received.
  value = value >= record.downloadStartValue ? value - record.downloadStartValue : 0;
  // From here on pvt_UpdateProgress skips the record, so its full size and its payload move into
  // the completed sums now. A torrent of 100 bytes last counted as 90 active bytes goes on as 100
  // completed ones.
  completedBytes_.Add(record.size);
  std::uint64_t payload = 0;
  Session().GetPayloadDownloaded(record.id, payload);
  completedPayloadBytes_.Add(payload);
  record.state.store(TORRENT_COMPLETE);
  torrentEnded_ = true;
  PostAlert(ptp_complete_alert(TorrentContext(record.id), event.torrentName.c_str(), age,
                               static_cast<std::int32_t>(value)));
}

// The record stays in torrents_ until the owner removes it. pvt_UpdateProgress calls this while it
// walks that map, so nothing may be erased here.
void ActionTorrents::pvt_Fail(TorrentRecord& record, const wchar_t* what, const String& message,
                              const boost::system::error_code& error) {
  PostAlert(ptp_error(TorrentContext(record.id), what, message.c_str(), error.value(), error.category()));
  record.state.store(TORRENT_STOPPED);
  torrentEnded_ = true;
}

// Active means neither complete nor stopped and still valid in the session. With no such torrent,
// or none at all, the result is true.
bool ActionTorrents::pvt_UpdateProgress(std::uint64_t now) {
  bool done = true;
  std::uint64_t activeDone = 0;
  std::uint64_t activePayload = 0;
  for (const auto& [id, record] : torrents_) {
    const std::int32_t state = record->state.load();
    if (state == TORRENT_COMPLETE || state == TORRENT_STOPPED || !Session().IsValid(id)) continue;
    float progress = 0.0f;
    Session().GetProgress(id, progress);
    if (progress > 0.0f) {
      // The library may count a partial last piece whole: never above the size.
      const auto bytes =
          std::min(record->size, static_cast<std::uint64_t>(static_cast<double>(record->size) * progress));
      activeDone += bytes;
      record->bestProgress = std::max(record->bestProgress, bytes);
    }
    zm::ptp::TorrentStatus status;
    const bool downloading = Session().GetStatus(id, status) && !status.paused &&
                             (status.state == zm::ptp::TORRENT_DOWNLOADING ||
                              status.state == zm::ptp::TORRENT_DOWNLOADING_METADATA);
    // Only a new best counts as growth: a torrent that falls from 500 bytes to 300 and climbs back
    // to 500 has not grown, 501 restarts the clock. The test for an earlier now keeps the unsigned
    // subtraction below from wrapping. With the last growth at second 100, the torrent fails at
    // second 1900.
    if (record->bestProgress > record->bestProgressSeen || !downloading || now < record->lastGrowthTime) {
      record->bestProgressSeen = std::max(record->bestProgressSeen, record->bestProgress);
      record->lastGrowthTime = now;
    } else if (now - record->lastGrowthTime >= kNoProgressTimeoutSeconds) {
      pvt_Fail(*record, L"torrent_stalled",
               String::Format(L"%s: no progress for %I64u seconds", record->name, now - record->lastGrowthTime),
               boost::system::error_code(static_cast<int>(zm::win32::ERROR_TIMEOUT), SystemCategory()));
      continue;
    }
    done = false;
    std::uint64_t payload = 0;
    Session().GetPayloadDownloaded(id, payload);
    activePayload += payload;
  }
  const std::uint64_t sum = completedBytes_.Get() + activeDone;
  // The sum can fall, for instance when a torrent fails and its bytes are no longer counted. If
  // 700 was shown and 500 remain, 700 stays until the others pass it. payloadBytes_ has no such
  // floor and may drop.
  if (sum >= doneBytes_.Get()) doneBytes_.Set(sum);
  payloadBytes_.Set(completedPayloadBytes_.Get() + activePayload);
  return done;
}
