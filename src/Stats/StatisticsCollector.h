#pragma once
// The one object through which the launcher reports what happens during a
// run: it times the stages of an update, marks stages and parts
// interrupted, fills the records of the statistics, sends one or two events
// per occasion and uploads the stats_info document at the end of an
// installation.
//
// Every operation is called with the collector's lock held by the caller
// (ReportToCollector does that), except GetInstallationIdText, which takes
// it itself. An operation called without the lock throws std::logic_error.
// Nothing done under the lock may retry a file operation (see
// CollectorLock for what happens if it does).

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Text/String.h"
#include "Base/Threads/Stopwatch.h"
#include "Content/PatchInfo.h"
#include "Stats/CollectorLock.h"
#include "Stats/PartDownloadRecord.h"
#include "Stats/StatsCodes.h"
#include "Stats/TransferCounters.h"

class CommandLineOptions;

namespace stats {

class StatisticsCollector {
 public:
  StatisticsCollector();
  StatisticsCollector(const StatisticsCollector&) = delete;
  StatisticsCollector& operator=(const StatisticsCollector&) = delete;
  ~StatisticsCollector() = default;

  // The process-wide collector (made on first use), or the one a test put in
  // its place. Retried file operations report their interruptions to it.
  static StatisticsCollector& Instance();
  // nullptr restores the process-wide one. The object must outlive its use.
  static void SetInstanceForTesting(StatisticsCollector* collector);

  CollectorLock& GetLock() { return lock_; }

  // ---- state and records ----

  // Takes the lock itself: the installation id of the general statistics.
  zm::String GetInstallationIdText();
  std::int32_t GetProcessCode() const;
  // The update-service URL about to be asked; kind 0 events go there, and
  // those held back so far are sent now.
  void SetStatisticsUrl(const std::string& url);
  void SetVersionsAndLanguage(const zm::String& language, const zm::String& versionFrom,
                              const zm::String& versionTo);
  void UpdateSpeedLimitedFlag();
  void SetManualIntegrityLaunch();
  void ClearManualIntegrityLaunch();
  void SetUpdateStatsPending();
  // The running stage in the general statistics, the record of the process
  // code in the current part's.
  void MarkInterrupted();
  // 1 and 2 mark the download record, 3 the unpack record, 4 the install
  // record of the current part.
  void pvt_MarkPartInterrupted(std::int32_t code);
  void BeginDownloadTiming();
  void EndDownloadTiming();
  // rate: the torrent session's payload download rate in bytes per second.
  void OnTorrentStateTick(std::int64_t rate);
  // The torrent session's total payload upload.
  void SetUploadSize(std::uint64_t bytes);
  void AddPartDownloadedBytes(const PatchDownloadInfo& info);
  void MergePartTransferCounters(const TransferCounters& counters);
  void RecordPatchDownloads(const std::vector<PatchDownloadInfo>& downloads);
  void BeginPatchUnpack(const zm::String& patch);
  void EndPatchUnpack(const zm::String& patch);
  void BeginInstallTiming();
  void EndInstallTiming();
  void BeginFileDiffTiming();
  void RecordFileDiffTime(const zm::String& path, std::int32_t result);
  void AddIntegrityCheckedFile(std::uint32_t size);
  void OnUpdateActivityCreated();
  void BeginPreloadDownload();
  void EndPreloadDownload();

  // ---- events ----

  void OnLauncherStarted(const CommandLineOptions& options);
  void OnLauncherClosed();
  // names: the launch options, sorted, each followed by ";" when there are
  // several, or "default".
  void OnGameLaunched(const std::string& names);
  void OnUpdateCancelledByUser(bool preloading);
  void OnUpdateRequested();
  void OnPartUpdateStarted();
  void OnPartUpdateFinished();
  void OnGameInstallationStarted(const zm::String& part, const zm::String& targetVersion);
  void OnPartDownloadStarted(const zm::String& targetVersion);
  void OnPartDownloadFinished();
  void OnPatchPreDownloadStarted(const std::list<zm::PatchInfo::ArchivePtr>& archives, bool resumed);
  void OnPatchPreDownloadFinished(const std::list<zm::PatchInfo::ArchivePtr>& archives);
  void OnHttpPatchRequestFailed(const std::string& url, std::int32_t urlIndex, std::int32_t attemptIndex,
                                std::int32_t curlCode, std::int32_t httpStatus);
  void OnHttpTorrentFileRequestFailed(const std::string& url, std::int32_t urlIndex, std::int32_t attemptIndex,
                                      std::int32_t curlCode, std::int32_t httpStatus);
  void OnPartUnpackStarted();
  void OnPartUnpackFinished(bool succeeded);
  void OnPartInstallStarted();
  void OnPartInstallFinished(bool succeeded);
  void OnIntegrityRequested();
  void OnIntegrityStarted();
  void OnIntegrityFinished(std::uint64_t amount);
  void OnErrorOccurred(std::int32_t code);
  void OnGameInstallationFinished();

 private:
  void pvt_RequireLock() const;
  void pvt_MarkInterrupted();
  void pvt_Reset();
  void pvt_SendHttpFailure(const char* name, const std::string& url, std::int32_t urlIndex,
                           std::int32_t attemptIndex, std::int32_t curlCode, std::int32_t httpStatus);

  CollectorLock lock_;
  zm::utils::Stopwatch updateTimer_;
  zm::utils::Stopwatch downloadTimer_;
  zm::utils::Stopwatch stallTimer_;
  zm::utils::Stopwatch patchUnpackTimer_;
  zm::utils::Stopwatch partInstallTimer_;
  zm::utils::Stopwatch binaryDiffTimer_;
  zm::utils::Stopwatch fileDiffTimer_;
  std::uint32_t stallSeconds_ = 0;
  bool updateStatsPending_ = false;
  bool launchAvailableSent_ = false;
  std::string statisticsUrl_;
  std::uint32_t timingStage_ = TIMING_STAGE_NONE;
  std::int32_t processCode_ = PROCESS_CODE_NONE;
  std::string gameInstallationId_;
  std::string integrityId_;
  std::string partDownloadId_;
  std::string preDownloadId_;
  std::string partUnpackId_;
  std::string partInstallId_;
  PartDownloadRecord preDownloadBaseline_;
};

// Whether the current part's download record holds any data.
bool HasCurrentPartDownloadedData();

// Runs call(collector) with the collector's lock held; any failure is
// dropped, as statistics never stop the launcher.
template <typename Call>
void ReportToCollector(Call&& call) noexcept {
  try {
    StatisticsCollector& collector = StatisticsCollector::Instance();
    std::lock_guard<CollectorLock> lock(collector.GetLock());
    call(collector);
  } catch (...) {
  }
}

}  // namespace stats
