/*
 * Turns the steps of an update into figures in the two records of Statistics, one general and one
 * kept per part. For download, unpack and install, a Begin method starts a stopwatch and sets
 * timingStage_, and the matching End method adds the seconds. An interruption is charged to
 * whatever timingStage_ and processCode_ say at that moment. Most methods demand that the calling
 * thread already holds lock_, so a caller locks the collector around its calls; the statistics
 * lock is taken after it.
 */
#include "Stats/StatisticsCollector.h"

#include <atomic>
#include <stdexcept>
#include <utility>

#include "Base/Files/StageInterruption.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/LauncherInfo.h"
#include "Stats/Statistics.h"

namespace stats {
namespace {

using zm::utils::GetCurrentPartName;
using zm::utils::LauncherInfoSingle;

constexpr std::uint32_t kStallMarkSeconds = 300;
constexpr std::uint32_t kStallGapSeconds = 3;

std::atomic<StatisticsCollector*> g_collectorOverride{nullptr};
// The process-wide collector while it lives.
std::atomic<StatisticsCollector*> g_process{nullptr};

struct ProcessCollector : StatisticsCollector {
  // Set once the base is fully built and cleared before the base is torn down, so the listener
  // does not find a half-made collector.
  ProcessCollector() { g_process.store(this); }
  ~ProcessCollector() { g_process.store(nullptr); }
};

// Retried file operations report here; the collector may not exist yet,
// and then there is nothing to mark.
class InterruptionListener final : public zm::utils::StageInterruptionListener {
 public:
  InterruptionListener() { zm::utils::SetStageInterruptionListener(this); }
  ~InterruptionListener() override { zm::utils::SetStageInterruptionListener(nullptr); }
  void MarkInterrupted() override {
    // Does not go through Instance(), which would create the collector just to mark it. A test's
    // collector takes precedence.
    StatisticsCollector* collector = g_collectorOverride.load();
    if (!collector) collector = g_process.load();
    if (collector) collector->GetLock().NotifyInterrupted();
  }
};

// Not used by name: its constructor and destructor do the registering and unregistering.
const InterruptionListener g_listener;

// The low 32 bits of the size while no time has been counted.
std::uint32_t AverageSpeedOf(std::uint64_t size, std::uint32_t seconds) {
  // Zero seconds must not reach the division. 1000 bytes in 3 seconds give 333.
  return static_cast<std::uint32_t>(seconds == 0 ? size : size / seconds);
}

}  // namespace

// The callback ends in pvt_MarkPartInterrupted, which throws unless the current thread holds
// lock_, so it has to run with the lock held.
StatisticsCollector::StatisticsCollector() : lock_([this] { pvt_MarkInterrupted(); }) {}

StatisticsCollector& StatisticsCollector::Instance() {
  if (StatisticsCollector* replaced = g_collectorOverride.load()) return *replaced;
  static ProcessCollector instance;
  return instance;
}

void StatisticsCollector::SetInstanceForTesting(StatisticsCollector* collector) { g_collectorOverride.store(collector); }

// Turns a forgotten lock into an immediate exception instead of a data race that shows only now
// and then.
void StatisticsCollector::pvt_RequireLock() const {
  if (!lock_.IsHeldByCurrentThread()) throw std::logic_error("statistics collector used without its lock");
}

zm::String StatisticsCollector::GetInstallationIdText() {
  // Takes the lock itself, so unlike for the setters below the caller need not hold it.
  std::lock_guard<CollectorLock> lock(lock_);
  const std::string id = Statistics::Instance().LockGeneralStats()->id;
  zm::String text;
  // The step through unsigned char keeps a byte above 127 from being sign-extended into a wrong
  // wide character.
  for (const char c : id) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return text;
}

std::int32_t StatisticsCollector::GetProcessCode() const {
  pvt_RequireLock();
  return processCode_;
}

void StatisticsCollector::SetStatisticsUrl(const std::string& url) {
  pvt_RequireLock();
  statisticsUrl_ = url;
  // The HTTP messenger now also posts the service events it held back for want of a URL.
  Statistics::Instance().GetMessenger(EVENT_KIND_SERVICE)->SetBaseUrl(url);
}

void StatisticsCollector::SetVersionsAndLanguage(const zm::String& language, const zm::String& versionFrom,
                                                 const zm::String& versionTo) {
  pvt_RequireLock();
  auto general = Statistics::Instance().LockGeneralStats();
  // Without a target version, the source version is filled in only while both are still "unknown",
  // so a pair recorded earlier stays intact. With a target version, both are replaced. The
  // language is replaced in either case.
  if (versionTo.empty()) {
    if (general->versionFrom == "unknown" && general->versionTo == "unknown") general->versionFrom = versionFrom.ToUtf8();
  } else {
    general->versionFrom = versionFrom.ToUtf8();
    general->versionTo = versionTo.ToUtf8();
  }
  general->language = language.ToUtf8();
}

void StatisticsCollector::UpdateSpeedLimitedFlag() {
  pvt_RequireLock();
  // The configuration is let go at the end of this statement, before the statistics lock is taken.
  const bool limited = LauncherInfoSingle::Instance()->settings.GetDownloadingSpeedLimit() > 0;
  // Only ever sets the flag: lifting the limit later does not clear it, so it tells that a limit
  // was seen at some point.
  if (limited) Statistics::Instance().LockGeneralStats()->downloadSpeedLimited = true;
}

void StatisticsCollector::SetManualIntegrityLaunch() {
  pvt_RequireLock();
  Statistics::Instance().LockUpdateStats()->manualIntegrity = true;
}

void StatisticsCollector::ClearManualIntegrityLaunch() {
  pvt_RequireLock();
  Statistics::Instance().LockUpdateStats()->manualIntegrity = false;
}

void StatisticsCollector::SetUpdateStatsPending() {
  pvt_RequireLock();
  updateStatsPending_ = true;
}

void StatisticsCollector::MarkInterrupted() {
  pvt_RequireLock();
  pvt_MarkInterrupted();
}

// Marks two records by two separate states: the general one by timingStage_, the part's by
// processCode_. BeginPreloadDownload sets only the process code, so with no timing stage set a
// pre-download marks just its part.
void StatisticsCollector::pvt_MarkInterrupted() {
  {
    auto general = Statistics::Instance().LockGeneralStats();
    switch (timingStage_) {
      case TIMING_STAGE_DOWNLOAD: general->downloadInterrupted = true; break;
      case TIMING_STAGE_UNPACK: general->unpackInterrupted = true; break;
      case TIMING_STAGE_INSTALL: general->bdiffsInterrupted = true; break;
      default: break;
    }
  }
  pvt_MarkPartInterrupted(processCode_);
}

void StatisticsCollector::pvt_MarkPartInterrupted(std::int32_t code) {
  pvt_RequireLock();
  // The codes handled below must lie between these two values. Any other code returns before a
  // part name is looked up.
  if (code < PROCESS_CODE_DOWNLOAD || code > PROCESS_CODE_INSTALL) return;
  const std::string part = GetCurrentPartName().ToUtf8();
  auto update = Statistics::Instance().LockUpdateStats();
  switch (code) {
    case PROCESS_CODE_DOWNLOAD:
    // Indexing creates the part's record if there is none yet, so an interruption is kept even
    // when it comes before the first byte.
    case PROCESS_CODE_PRE_DOWNLOAD: update->downloadRecords[part].interrupted = true; break;
    case PROCESS_CODE_UNPACK: update->unpackRecords[part].interrupted = true; break;
    case PROCESS_CODE_INSTALL: update->installRecords[part].interrupted = true; break;
    default: break;
  }
}

void StatisticsCollector::BeginDownloadTiming() {
  pvt_RequireLock();
  downloadTimer_.Start();
  timingStage_ = TIMING_STAGE_DOWNLOAD;
}

void StatisticsCollector::EndDownloadTiming() {
  pvt_RequireLock();
  downloadTimer_.Stop();
  auto general = Statistics::Instance().LockGeneralStats();
  // Time adds up over several Begin and End pairs, and the speed comes from the totals, not from
  // the latest stretch. The stage stays at download until another one begins.
  general->downloadTime += downloadTimer_.GetElapsedSeconds();
  general->downloadAverageSpeed = AverageSpeedOf(general->downloadSize, general->downloadTime);
}

// Adds up the time between successive ticks with a rate below 2 during the download stage; a rate
// of 2 or more starts the count over. The first slow tick only starts the stopwatch, as there is
// no interval to measure yet.
void StatisticsCollector::OnTorrentStateTick(std::int64_t rate) {
  pvt_RequireLock();
  if (timingStage_ != TIMING_STAGE_DOWNLOAD) return;
  if (rate >= 2) {
    if (stallTimer_.IsRunning()) stallTimer_.Stop();
    stallSeconds_ = 0;
    return;
  }
  if (!stallTimer_.IsRunning()) {
    stallTimer_.Start();
    return;
  }
  stallTimer_.Stop();
  const std::uint32_t slice = stallTimer_.GetElapsedSeconds();
  // After a gap of 3 seconds or more between ticks, the time is not counted as a stall. The
  // stopwatch stays stopped, so the next slow tick starts afresh.
  if (slice >= kStallGapSeconds) {
    stallSeconds_ = 0;
    return;
  }
  stallSeconds_ += slice;
  stallTimer_.Start();
  // With ticks 2 seconds apart, 150 intervals reach 300 and mark the interruption. The count then
  // begins again at 0, so a stall that goes on is marked again later.
  if (stallSeconds_ >= kStallMarkSeconds) {
    stallTimer_.Stop();
    stallSeconds_ = 0;
    pvt_MarkInterrupted();
  }
}

void StatisticsCollector::SetUploadSize(std::uint64_t bytes) {
  pvt_RequireLock();
  // Replaces the earlier figure, whereas the download sizes below are added up.
  Statistics::Instance().LockGeneralStats()->uploadSize = bytes;
}

void StatisticsCollector::AddPartDownloadedBytes(const PatchDownloadInfo& info) {
  pvt_RequireLock();
  const std::string part = GetCurrentPartName().ToUtf8();
  Statistics::Instance().LockUpdateStats()->downloadRecords[part].amountOfData += info.receivedBytes;
}

void StatisticsCollector::MergePartTransferCounters(const TransferCounters& counters) {
  pvt_RequireLock();
  const std::string part = GetCurrentPartName().ToUtf8();
  Statistics::Instance().LockUpdateStats()->downloadRecords[part].counters.Add(counters);
}

void StatisticsCollector::RecordPatchDownloads(const std::vector<PatchDownloadInfo>& downloads) {
  pvt_RequireLock();
  int peerToPeer = 0;
  for (const PatchDownloadInfo& info : downloads) {
    // Only none, one or at least two matters, so counting stops at 2.
    if (peerToPeer == 2) break;
    if (info.protocol == L"ptp") ++peerToPeer;
  }
  auto general = Statistics::Instance().LockGeneralStats();
  for (const PatchDownloadInfo& info : downloads) {
    PatchEntry& patch = general->Patch(info.patchName.ToUtf8());
    // With one "http" and two "ptp" downloads, the first gets parallelDownloaded false and the
    // other two get true. A single "ptp" download leaves its flag as it was.
    if (info.protocol == L"http") {
      patch.serverIp = info.serverAddress.ToUtf8();
      patch.parallelDownloaded = false;
      SourceCounters& http = general->perPeerType[PEER_TYPE_HTTP];
      http.downloadSize += info.receivedBytes;
      http.peersCount += 1;
    } else if (peerToPeer == 2) {
      patch.parallelDownloaded = true;
    }
    // Applies only when both sizes are above zero: 500 received of 800 expected marks the patch
    // incomplete and the download interrupted, while a zero on either side changes nothing here.
    if (info.receivedBytes > 0 && info.expectedBytes > 0 && info.receivedBytes != info.expectedBytes) {
      patch.fullyDownloaded = false;
      general->downloadInterrupted = true;
    }
    patch.protocol = info.protocol == L"ptp" ? std::string("p2p") : info.protocol.ToUtf8();
    // The patch's own figures are replaced but the general totals grow, so passing the same
    // download twice would count its bytes twice in the totals.
    patch.patchSize = info.receivedBytes;
    patch.downloadTime = info.downloadSeconds;
    general->downloadSize += info.receivedBytes;
    // EndDownloadTiming works out the same speed, so it comes out right whether the time or the
    // sizes arrive last.
    general->downloadAverageSpeed = AverageSpeedOf(general->downloadSize, general->downloadTime);
  }
  for (auto& entry : general->patches) {
    // Goes through all the entries, not just those of this call: a patch whose protocol is still
    // "none" counts as not downloaded.
    if (entry.second.protocol == "none") {
      entry.second.fullyDownloaded = false;
      general->downloadInterrupted = true;
    }
  }
}

void StatisticsCollector::BeginPatchUnpack(const zm::String& patch) {
  pvt_RequireLock();
  // Called for its effect alone, so that the record has an entry for the patch even if the
  // unpacking never ends.
  Statistics::Instance().LockGeneralStats()->Patch(patch.ToUtf8());
  patchUnpackTimer_.Start();
  timingStage_ = TIMING_STAGE_UNPACK;
}

void StatisticsCollector::EndPatchUnpack(const zm::String& patch) {
  pvt_RequireLock();
  patchUnpackTimer_.Stop();
  // Read once, so the patch, the general total and the part all get the same number of seconds.
  const std::uint32_t seconds = patchUnpackTimer_.GetElapsedSeconds();
  const std::string part = GetCurrentPartName().ToUtf8();
  {
    auto general = Statistics::Instance().LockGeneralStats();
    general->Patch(patch.ToUtf8()).unpackTime = seconds;
    general->unpackTime += seconds;
  }
  Statistics::Instance().LockUpdateStats()->unpackRecords[part].seconds += seconds;
  // An interruption between the unpacking and BeginInstallTiming is thus already charged to the
  // install stage.
  timingStage_ = TIMING_STAGE_INSTALL;
}

void StatisticsCollector::BeginInstallTiming() {
  pvt_RequireLock();
  binaryDiffTimer_.Start();
  timingStage_ = TIMING_STAGE_INSTALL;
}

void StatisticsCollector::EndInstallTiming() {
  pvt_RequireLock();
  binaryDiffTimer_.Stop();
  Statistics::Instance().LockGeneralStats()->bdiffsTime += binaryDiffTimer_.GetElapsedSeconds();
}

void StatisticsCollector::BeginFileDiffTiming() {
  pvt_RequireLock();
  fileDiffTimer_.Start();
}

void StatisticsCollector::RecordFileDiffTime(const zm::String& path, std::int32_t result) {
  pvt_RequireLock();
  // Stopped for a failed file as well; only a result of 0 gets its time recorded.
  fileDiffTimer_.Stop();
  if (result != 0) return;
  const std::string text = path.ToUtf8();
  // Either kind of slash separates folders: "a\b/c.dat" is recorded as "c.dat", and a path without
  // any slash is kept whole.
  const std::size_t slash = text.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  const auto seconds = static_cast<std::int32_t>(fileDiffTimer_.GetElapsedSeconds());
  auto general = Statistics::Instance().LockGeneralStats();
  for (FileDiffTime& entry : general->bdiffPerFileTime) {
    // Each name appears once in the list: a later time for the same name replaces the earlier one.
    if (entry.name == name) {
      entry.time = seconds;
      return;
    }
  }
  general->bdiffPerFileTime.push_back({name, seconds});
}

void StatisticsCollector::AddIntegrityCheckedFile(std::uint32_t size) {
  pvt_RequireLock();
  {
    auto general = Statistics::Instance().LockGeneralStats();
    general->filesSizeIc += size;
    // The count is cut to 16 bits, so 65535 is followed by 0.
    general->filesCountIc = static_cast<std::uint16_t>(general->filesCountIc + 1);
  }
  updateStatsPending_ = true;
}

void StatisticsCollector::OnUpdateActivityCreated() {
  pvt_RequireLock();
  processCode_ = PROCESS_CODE_NONE;
  // Read under the configuration's lock alone: it is never held while the
  // statistics lock is taken.
  std::vector<std::pair<std::string, std::string>> installed;
  {
    auto config = LauncherInfoSingle::Instance();
    for (const zm::Content::Part& part : config->GetContent().GetParts())
      installed.emplace_back(part.name.ToUtf8(), config->GetPartVersion(part.name).ToUtf8());
  }
  {
    auto update = Statistics::Instance().LockUpdateStats();
    // Filled only the first time: later activities keep the versions that were installed when the
    // first one began.
    if (update->startVersions.empty()) {
      for (auto& [part, version] : installed) update->startVersions[part] = version;
    }
  }
  updateTimer_.Start();
}

void StatisticsCollector::BeginPreloadDownload() {
  pvt_RequireLock();
  processCode_ = PROCESS_CODE_PRE_DOWNLOAD;
  const std::string part = GetCurrentPartName().ToUtf8();
  // Figures of an earlier attempt are dropped, but its interruption is still remembered.
  Statistics::Instance().LockUpdateStats()->downloadRecords[part].Restart();
}

void StatisticsCollector::EndPreloadDownload() {
  pvt_RequireLock();
  const std::string part = GetCurrentPartName().ToUtf8();
  // The record is found by the current part's name, so that part must be the same as at
  // BeginPreloadDownload; otherwise another part's record would be erased.
  Statistics::Instance().LockUpdateStats()->downloadRecords.erase(part);
  processCode_ = PROCESS_CODE_NONE;
}

// Puts the collector back to its starting state and has the general record replaced. The update
// record, with its figures per part and its start versions, is left alone.
void StatisticsCollector::pvt_Reset() {
  for (zm::utils::Stopwatch* timer : {&updateTimer_, &downloadTimer_, &stallTimer_, &patchUnpackTimer_,
                                      &partInstallTimer_, &binaryDiffTimer_, &fileDiffTimer_})
    *timer = zm::utils::Stopwatch();
  stallSeconds_ = 0;
  updateStatsPending_ = false;
  launchAvailableSent_ = false;
  // Forgets only the collector's copy; the messenger keeps the base URL it was given.
  statisticsUrl_.clear();
  timingStage_ = TIMING_STAGE_NONE;
  processCode_ = PROCESS_CODE_NONE;
  Statistics& statistics = Statistics::Instance();
  // Read before the reset, because the new record would lose it, and written back afterwards.
  const bool limited = statistics.LockGeneralStats()->downloadSpeedLimited;
  statistics.ResetGeneralStats();
  statistics.LockGeneralStats()->downloadSpeedLimited = limited;
}

bool HasCurrentPartDownloadedData() {
  const std::string part = GetCurrentPartName().ToUtf8();
  // A part without a record gets an empty one here and the answer is false. Only the statistics
  // lock is needed, not the collector's.
  return Statistics::Instance().LockUpdateStats()->downloadRecords[part].amountOfData > 0;
}

}  // namespace stats
