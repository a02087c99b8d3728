// The collector's events: one operation per occasion, each sending its
// events in a fixed order with their fields in a fixed order.

#include <memory>

#include "Base/Process/CommandLineOptions.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Stats/HttpStorage.h"
#include "Stats/Identifiers.h"
#include "Stats/Statistics.h"
#include "Stats/StatisticsCollector.h"

namespace stats {
namespace {

using zm::utils::GetCurrentPartName;
using zm::utils::LauncherInfoSingle;

constexpr std::int32_t kService = EVENT_KIND_SERVICE;
constexpr std::int32_t kLauncher = EVENT_KIND_LAUNCHER;

void Send(const Event& event) { Statistics::Instance().Send(event); }

// Kind 0 events that name only the chain and the part.
void SendChainAndPart(const char* name) { Send(Event(kService, name).AddChainId().AddPartId()); }

// The config handle is a temporary and is gone when the statement ends, before the caller sends
// anything.
bool IsChainCompleted() { return LauncherInfoSingle::Instance()->GetContent().IsChainCompleted(); }

bool IsCurrentPartSystem() { return zm::utils::IsSystemPart(GetCurrentPartName()); }

// Some part already in the general statistics' targets is not a system part.
bool TargetsHoldNonSystemPart() {
  // Copies the set in one statement, so the statistics handle is released before the loop runs.
  const std::set<std::string> targets = Statistics::Instance().LockGeneralStats()->targets;
  for (const std::string& target : targets) {
    if (!zm::utils::IsSystemPart(zm::String(target.c_str()))) return true;
  }
  return false;
}

// The archives' base names joined with "_".
zm::String PatchFileText(const std::list<zm::PatchInfo::ArchivePtr>& archives) {
  zm::String text;
  for (const auto& archive : archives) {
    if (!text.empty()) text += L"_";
    text += archive->GetBaseName();
  }
  return text;
}

}  // namespace

void StatisticsCollector::OnLauncherStarted(const CommandLineOptions& options) {
  // The handlers here make this call before they touch any state, so a new one should start with
  // it too. The pvt_ helper for HTTP failures leaves it to its callers.
  pvt_RequireLock();
  const zm::String url = LauncherInfoSingle::Instance()->settings.GetStatsServiceUrl();
  // Set before the first launcher event below, which would otherwise go out ahead of the
  // configured address.
  Statistics::Instance().GetMessenger(kLauncher)->SetBaseUrl(url.ToUtf8());
  // Only a start with this option reports the installation of the client, and it does so ahead of
  // launcher_started.
  if (options.Has(L"-postinstall")) Send(Event(kLauncher, "client_installation_finished"));
  Send(Event(kService, "launcher_started"));
  UpdateSpeedLimitedFlag();
}

void StatisticsCollector::OnLauncherClosed() {
  pvt_RequireLock();
  if (IsChainCompleted()) {
    Send(Event(kService, "launcher_closed"));
  } else {
    // With the chain unfinished the event also names the chain and the part, to show where the
    // user left.
    SendChainAndPart("launcher_closed_before_installation_finished");
  }
}

void StatisticsCollector::OnGameLaunched(const std::string& names) {
  pvt_RequireLock();
  Event launched(kLauncher, "game_launched");
  launched.AddChainId().AddAppTypeId().AddGameLanguage().AddWindowsScaling().AddParameterName(names);
  zm::Content::Names parts;
  int current = -1;
  {
    // The names and the index are read through one handle, so they belong together. The handle
    // ends with this block, before the event is sent.
    auto config = LauncherInfoSingle::Instance();
    parts = config->GetContent().GetPartNames();
    current = config->GetContent().GetCurrentPartIndex();
  }
  // Lists the parts before the current one: with index 2 of five parts, the versions of parts 0
  // and 1 are added. An index of -1 matches nothing, so all parts are listed.
  for (int index = 0; index < static_cast<int>(parts.size()) && index != current; ++index)
    launched.AddPartVersion(parts[static_cast<std::size_t>(index)]);
  Send(launched);
  // The same launch is reported a second time as a service event, whose name tells whether the
  // chain was complete. Only the unfinished case carries the part.
  if (IsChainCompleted()) {
    Send(Event(kService, "game_launched_after_install").AddChainId().AddAppTypeId());
  } else {
    Send(Event(kService, "game_launched_before_install").AddChainId().AddPartId().AddAppTypeId());
  }
}

void StatisticsCollector::OnUpdateCancelledByUser(bool preloading) {
  pvt_RequireLock();
  // The interruption is recorded before anything is sent, and also for system parts, which leave
  // this method early below.
  Statistics::Instance().LockGeneralStats()->interrupted = true;
  pvt_MarkInterrupted();
  SendChainAndPart("installation_interrupted");
  if (IsCurrentPartSystem()) return;
  Event paused(kLauncher, "pause_game_process");
  // processCode_ holds the stage set by the last start handler, so the pause event tells whether a
  // download, an unpacking or an installation was stopped. Finish handlers set it back to
  // PROCESS_CODE_NONE.
  paused.AddGameLanguage().AddCurrentPartAppTypeId().AddPartId().AddChainId().AddProcessName(processCode_);
  // A cancelled preload sends the pause event without the version fields.
  if (!preloading) paused.AddCurrentPartVersions();
  Send(paused);
}

void StatisticsCollector::OnUpdateRequested() {
  pvt_RequireLock();
  Event requested(kLauncher, "update_request");
  requested.AddCurrentPartAppTypeId().AddGameLanguage().AddChainId().AddAutoUpdates().AddEnableUpdateSeeding();
  requested.AddAutoUpdateCheck();
  const zm::Content::Names parts = LauncherInfoSingle::Instance()->GetContent().GetPartNames();
  // Adds a version field for each part of the content, whereas OnGameLaunched stops at the current
  // part.
  for (const zm::String& part : parts) requested.AddPartVersion(part);
  Send(requested);
}

void StatisticsCollector::OnPartUpdateStarted() {
  pvt_RequireLock();
  SendChainAndPart("part_update_started");
}

void StatisticsCollector::OnPartUpdateFinished() {
  pvt_RequireLock();
  SendChainAndPart("part_update_finished");
}

void StatisticsCollector::OnGameInstallationStarted(const zm::String& part, const zm::String& targetVersion) {
  pvt_RequireLock();
  // The target version is kept for system parts too, although they send no events here.
  Statistics::Instance().LockUpdateStats()->targetVersions[part] = targetVersion;
  if (!zm::utils::IsSystemPart(part)) {
    // The first part that is not a system part opens the game installation. With only system parts
    // in targets, part A sends both start events; part B, coming after A was inserted, sends none.
    if (!TargetsHoldNonSystemPart()) {
      // Kept in a member because OnGameInstallationFinished sends the same id, which ties the two
      // events together.
      gameInstallationId_ = MakeGuidText();
      const zm::String installed = LauncherInfoSingle::Instance()->GetPartVersion(part);
      Send(Event(kLauncher, "game_installation_started")
               .AddChainId()
               .AddIsThisFirstGame()
               .AddGameLanguage()
               .AddAutoUpdateStartInstallation()
               .AddPartVersionFrom(part, installed)
               .AddPartVersionTo(part, targetVersion)
               .AddTransactionId(gameInstallationId_));
      Send(Event(kService, "game_installation_started").AddChainId());
    }
    // The flag limits this event to one sending for as long as it stays set. The check runs for
    // later parts as well, since a launchable part may be completed after the installation has
    // started.
    if (!launchAvailableSent_ && LauncherInfoSingle::Instance()->GetContent().HasCompletedAppTypePart()) {
      launchAvailableSent_ = true;
      Send(Event(kService, "game_launch_available").AddChainId());
    }
  }
  // Must stay behind the check above: inserted earlier, the part would find itself in targets and
  // the start events would never be sent.
  Statistics::Instance().LockGeneralStats()->targets.insert(part.ToUtf8());
}

void StatisticsCollector::OnPartDownloadStarted(const zm::String& targetVersion) {
  pvt_RequireLock();
  processCode_ = PROCESS_CODE_DOWNLOAD;
  partDownloadId_ = MakeGuidText();
  const zm::String part = GetCurrentPartName();
  const zm::String installed = LauncherInfoSingle::Instance()->GetPartVersion(part);
  // The record stays locked while the events are built from it.
  auto update = Statistics::Instance().LockUpdateStats();
  // Creates the record on a first start. After a download that never reached
  // OnPartDownloadFinished, the old record is still there and gets Restart instead of being
  // replaced.
  PartDownloadRecord& record = update->downloadRecords[part.ToUtf8()];
  record.Restart();
  record.versionFrom = installed.ToUtf8();
  record.versionTo = targetVersion.ToUtf8();
  SendChainAndPart("part_download_started");
  // System parts send only the service event, but their record and transaction id are set up all
  // the same.
  if (IsCurrentPartSystem()) return;
  Send(Event(kLauncher, "game_part_download_started")
           .AddCurrentPartAppTypeId()
           .AddChainId()
           .AddGameLanguage()
           .AddSpeedLimit()
           .AddDownloadVersions()
           .AddTransactionId(partDownloadId_));
}

void StatisticsCollector::OnPartDownloadFinished() {
  pvt_RequireLock();
  // The detailed event needs a part that is not a system part and some downloaded data. The
  // service event below goes out in either case.
  if (!IsCurrentPartSystem() && HasCurrentPartDownloadedData()) {
    Send(Event(kLauncher, "game_part_download_finished")
             .AddCurrentPartAppTypeId()
             .AddChainId()
             .AddGameLanguage()
             .AddDownloadVersions()
             .AddSpeedLimit()
             .AddDownloadAmountOfData()
             .AddDownloadInterrupted()
             .AddDownloadAverageSpeeds()
             .AddDownloadTorrentHashFail()
             .AddTransactionId(partDownloadId_));
  }
  SendChainAndPart("part_download_finished");
  const std::string part = GetCurrentPartName().ToUtf8();
  // Erased only after the finish events are sent, so the next download of this part starts with a
  // new record.
  Statistics::Instance().LockUpdateStats()->downloadRecords.erase(part);
  processCode_ = PROCESS_CODE_NONE;
}

void StatisticsCollector::OnPatchPreDownloadStarted(const std::list<zm::PatchInfo::ArchivePtr>& archives,
                                                    bool resumed) {
  pvt_RequireLock();
  const std::string part = GetCurrentPartName().ToUtf8();
  {
    auto update = Statistics::Instance().LockUpdateStats();
    PartDownloadRecord& record = update->downloadRecords[part];
    // The part may already have download figures, so a copy is kept as the starting point, and
    // OnPatchPreDownloadFinished reports only the difference. The interrupted flag is overwritten
    // in both the copy and the live record, so an older interruption is not counted; only resumed
    // sets it.
    preDownloadBaseline_ = record;
    preDownloadBaseline_.interrupted = false;
    record.interrupted = resumed;
  }
  preDownloadId_ = MakeGuidText();
  Send(Event(kLauncher, "game_patch_pre_download_started")
           .AddPatchFileName(PatchFileText(archives))
           .AddSpeedLimit()
           .AddTransactionId(preDownloadId_)
           .AddGameLanguage());
}

void StatisticsCollector::OnPatchPreDownloadFinished(const std::list<zm::PatchInfo::ArchivePtr>& archives) {
  pvt_RequireLock();
  const std::string part = GetCurrentPartName().ToUtf8();
  // Copies the record under the lock and releases it within the statement. A part without a record
  // gets an empty one here.
  const PartDownloadRecord now = Statistics::Instance().LockUpdateStats()->downloadRecords[part];
  // Uses the baseline from OnPatchPreDownloadStarted, so the two calls must come as a pair and for
  // the same current part.
  const PartDownloadRecord added = PartDownloadRecord::Difference(preDownloadBaseline_, now);
  Send(Event(kLauncher, "game_patch_pre_download_finished")
           .AddPatchFileName(PatchFileText(archives))
           .AddSpeedLimit()
           .AddAmountOfData(added)
           .AddInterrupted(added.interrupted)
           .AddAverageSpeeds(added)
           .AddTorrentHashFail(added)
           .AddTransactionId(preDownloadId_)
           .AddGameLanguage());
}

// Common body of the two HTTP failure handlers, which differ only in the event name they pass. It
// sends one event per failed attempt and changes no collector state.
void StatisticsCollector::pvt_SendHttpFailure(const char* name, const std::string& url, std::int32_t urlIndex,
                                              std::int32_t attemptIndex, std::int32_t curlCode,
                                              std::int32_t httpStatus) {
  Send(Event(kLauncher, name)
           .AddRequestUrl(url)
           .AddRequestUrlIndex(urlIndex)
           .AddRequestAttemptIndex(attemptIndex)
           .AddCurlErrorCode(curlCode)
           .AddServerStatusCode(httpStatus));
}

void StatisticsCollector::OnHttpPatchRequestFailed(const std::string& url, std::int32_t urlIndex,
                                                   std::int32_t attemptIndex, std::int32_t curlCode,
                                                   std::int32_t httpStatus) {
  pvt_RequireLock();
  pvt_SendHttpFailure("http_patch_request_failed", url, urlIndex, attemptIndex, curlCode, httpStatus);
}

void StatisticsCollector::OnHttpTorrentFileRequestFailed(const std::string& url, std::int32_t urlIndex,
                                                         std::int32_t attemptIndex, std::int32_t curlCode,
                                                         std::int32_t httpStatus) {
  pvt_RequireLock();
  pvt_SendHttpFailure("http_patch_torrent_file_request_failed", url, urlIndex, attemptIndex, curlCode, httpStatus);
}

void StatisticsCollector::OnPartUnpackStarted() {
  pvt_RequireLock();
  SendChainAndPart("part_unpack_started");
  processCode_ = PROCESS_CODE_UNPACK;
  // A new id for each unpacking; the finish event repeats it, so a start without a matching finish
  // shows up as a failed or stopped run.
  partUnpackId_ = MakeGuidText();
  Send(Event(kLauncher, "game_part_unpack_started")
           .AddCurrentPartAppTypeId()
           .AddChainId()
           .AddGameLanguage()
           .AddCurrentPartVersions()
           .AddTransactionId(partUnpackId_));
}

void StatisticsCollector::OnPartUnpackFinished(bool succeeded) {
  pvt_RequireLock();
  SendChainAndPart("part_unpack_finished");
  // A failed unpacking sends only the service event above, without times or versions.
  if (succeeded && !IsCurrentPartSystem()) {
    Send(Event(kLauncher, "game_part_unpack_finished")
             .AddGameLanguage()
             .AddCurrentPartVersions()
             .AddCurrentPartAppTypeId()
             .AddChainId()
             .AddUnpackTime()
             .AddUnpackInterrupted()
             .AddTransactionId(partUnpackId_));
  }
  const std::string part = GetCurrentPartName().ToUtf8();
  // Cleared after the event has been built, and after a failure too, so the next unpacking starts
  // from an empty record.
  Statistics::Instance().LockUpdateStats()->unpackRecords[part] = PartStageRecord();
  processCode_ = PROCESS_CODE_NONE;
}

void StatisticsCollector::OnPartInstallStarted() {
  pvt_RequireLock();
  processCode_ = PROCESS_CODE_INSTALL;
  SendChainAndPart("part_install_started");
  partInstallId_ = MakeGuidText();
  Send(Event(kLauncher, "game_part_install_started")
           .AddCurrentPartAppTypeId()
           .AddChainId()
           .AddGameLanguage()
           .AddCurrentPartVersions()
           .AddTransactionId(partInstallId_));
  // Started last, so the time spent building and sending the start events is not counted as
  // installation time.
  partInstallTimer_.Start();
}

void StatisticsCollector::OnPartInstallFinished(bool succeeded) {
  pvt_RequireLock();
  SendChainAndPart("part_install_finished");
  // Stopped before the record is written and the detailed event is built.
  partInstallTimer_.Stop();
  const std::string part = GetCurrentPartName().ToUtf8();
  // Sets only the seconds and leaves the other fields of the record alone. This happens before
  // AddInstallTime, which gets no value passed, and also when the installation failed.
  Statistics::Instance().LockUpdateStats()->installRecords[part].seconds = partInstallTimer_.GetElapsedSeconds();
  if (succeeded && !IsCurrentPartSystem()) {
    Send(Event(kLauncher, "game_part_install_finished")
             .AddCurrentPartVersions()
             .AddGameLanguage()
             .AddChainId()
             .AddCurrentPartAppTypeId()
             .AddInstallTime()
             .AddInstallInterrupted()
             .AddTransactionId(partInstallId_));
  }
  processCode_ = PROCESS_CODE_NONE;
}

void StatisticsCollector::OnIntegrityRequested() {
  pvt_RequireLock();
  SendChainAndPart("integrity_request");
  // Made at the request, not at the start of the check: the request and finish events share this
  // id, while OnIntegrityStarted sends none. A second request replaces it.
  integrityId_ = MakeGuidText();
  Send(Event(kLauncher, "integrity_game_part_started")
           .AddGameLanguage()
           .AddPartVersion(GetCurrentPartName())
           .AddTypeLaunch()
           .AddTransactionId(integrityId_));
}

void StatisticsCollector::OnIntegrityStarted() {
  pvt_RequireLock();
  SendChainAndPart("integrity_started");
}

void StatisticsCollector::OnIntegrityFinished(std::uint64_t amount) {
  pvt_RequireLock();
  // Stored before the event is built, because AddIntegrityAmountOfData gets no value passed.
  Statistics::Instance().LockUpdateStats()->integrityAmount = amount;
  SendChainAndPart("integrity_finished");
  Send(Event(kLauncher, "integrity_game_part_finished")
           .AddGameLanguage()
           .AddPartVersion(GetCurrentPartName())
           .AddIntegrityAmountOfData()
           .AddTransactionId(integrityId_));
}

void StatisticsCollector::OnErrorOccurred(std::int32_t code) {
  pvt_RequireLock();
  // Sent for system parts as well, and the stage in processCode_ stays as it is.
  Send(Event(kLauncher, "error_occurred")
           .AddGameLanguage()
           .AddCurrentPartVersions()
           .AddCurrentPartAppTypeId()
           .AddChainId()
           .AddProcessName(code));
}

void StatisticsCollector::OnGameInstallationFinished() {
  pvt_RequireLock();
  updateTimer_.Stop();
  Statistics& statistics = Statistics::Instance();
  // The update time is stored even when the conditions below let no event out.
  statistics.LockGeneralStats()->updateTime = updateTimer_.GetElapsedSeconds();
  // Counterpart of the check in OnGameInstallationStarted: a run that touched only system parts
  // sent no start event and sends no finish event either.
  if (IsChainCompleted() && TargetsHoldNonSystemPart()) {
    Send(Event(kLauncher, "game_installation_finished")
             .AddChainId()
             .AddAppTypeId()
             .AddGameLanguage()
             .AddTransactionId(gameInstallationId_)
             .AddAllPartVersions());
    Send(Event(kService, "game_installation_finished").AddChainId());
    // Dropped only after both finish events are sent, so the versions are still there while
    // AddAllPartVersions builds its fields.
    statistics.LockUpdateStats()->startVersions.clear();
  }
  // The summary needs both a pending update and a known address. If either is missing, nothing is
  // sent and pvt_Reset is not called, so the collected state stays.
  if (updateStatsPending_ && !statisticsUrl_.empty()) {
    // Old storages go first, so the summary reaches only the one added next. The reset has to come
    // last, after SendStatsInfo has had the figures.
    statistics.ClearStorages();
    statistics.AddStorage(std::make_shared<HttpStorage>(statisticsUrl_ + "/stats/"));
    statistics.SendStatsInfo();
    pvt_Reset();
  }
}

}  // namespace stats
