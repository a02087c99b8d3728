#pragma once
// Checks one game part against the part's integrity list and restores what
// is missing or damaged. The update activity steps it; each step runs one
// inner state: ask the update service where the part's integrity list lies,
// fetch the list, check every listed file, decide whether a repair is worth
// it (no more than half of the part to fetch, room on the disk), fetch the
// torrent files (or, with HTTP only, ask whether the files are there),
// download by BitTorrent one torrent per distinct content and copy it onto
// the equal files, move the downloads into place, download what is left
// over HTTP, and finish complete or skipped. A skipped check resets the
// part's version to "unknown", so the next update brings the part whole.
//
// Names of the list reach the disk only below the game folder, through the
// helpers that never follow a link. The configuration option
// integrity_<part>_started marks a check under way until it ends complete or
// skipped.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Base/Log/Log.h"
#include "Base/Text/String.h"
#include "Base/Threads/AtomicInt.h"
#include "Base/Threads/LockedCounter64.h"
#include "Content/Config/LauncherInfo.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityDownloads.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityFileRecord.h"
#include "Update/Notices/ProgressTracker.h"

class ActionIntegrity : public Action {
 public:
  enum State : std::int32_t {
    IDLE = 0,
    GET_INFO = 1,
    CHECK_INIT = 2,
    CHECK = 3,
    PTP_INIT = 4,
    // 5 is never entered.
    PTP_DOWNLOAD = 6,
    PTP_MOVE = 7,
    HTTP_DOWNLOAD = 8,
    SKIP = 9,
    COMPLETE = 10,
  };

  // Results of the availability pass.
  enum AvailabilityResult : std::int32_t {
    AVAILABILITY_OK = 0,
    // The part's version is to be reset.
    AVAILABILITY_SKIP = 1,
    AVAILABILITY_FAILED = 2,
  };
  // Results of the HTTP pass and of its take-over of earlier downloads.
  enum HttpPassResult : std::int32_t {
    HTTP_PASS_DONE = 0,
    HTTP_PASS_AGAIN = 1,
    HTTP_PASS_SKIP = 2,
    HTTP_PASS_FAILED = 3,
  };

  // Requests or torrents handed to a sub-action at a time.
  static constexpr std::size_t kMaxInFlight = 60;
  static constexpr std::uint32_t kChecksumBlockMiB = 2;
  // Seconds the bar counts while nothing has arrived.
  static constexpr std::int64_t kTorrentTimerLimit = 9999;
  static constexpr std::int64_t kHttpTimerLimit = 60;
  // A torrent file is small; a bigger answer is cut off.
  static constexpr std::uint64_t kMaxTorrentFileBytes = 32ull * 1024 * 1024;

  // cancelFlag: the update activity's; 1 stops a running checksum. It
  // outlives the action (null for none).
  ActionIntegrity(zm::String part, const zm::utils::AtomicInt* cancelFlag);
  ~ActionIntegrity() override;

  // The part is not at its latest version: failures of the first two
  // states end the action quietly.
  void ClearLatestPartFlag() { partCompleted_ = false; }
  bool IsCheckListObtained() const { return checkListObtained_; }

  bool Start() override;
  void Stop() override;
  void OnRun() override;

  // "Game client check:" in the configured language.
  static zm::String GetTargetText();

  State GetState() const { return state_; }

 private:
  using Records = std::map<std::uint32_t, std::unique_ptr<IntegrityFileRecord>>;

  // One inner state; false when the action is to end now.
  bool pvt_Step();
  void pvt_Reset();
  void pvt_Cancel(const zm::String& text);
  // The failure text of the current state, for a failure that came as an
  // exception.
  const wchar_t* pvt_FailureKey() const;
  // Saves the configuration; on failure restores the copy, tells the page
  // and answers false.
  bool pvt_SaveConfig(const std::shared_ptr<zm::utils::LauncherInfo>& copy);
  // The end states: false when the configuration could not be saved.
  bool pvt_Finish(bool skip);
  // Every record that needed a repair is in place again.
  bool pvt_AllRestored() const;
  void pvt_PostStatus(const wchar_t* key, std::int32_t kind) const;
  void pvt_PostStart(const wchar_t* key) const;
  zm::utils::LogLevel pvt_QuietLevel() const;

  // Service answer and list (ActionIntegrity.cpp), the check (IntegrityCheck.cpp).
  bool pvt_GetInfo(bool& finished);
  bool pvt_ParseIntegrityInfo(const char* data, std::uint64_t size);
  bool pvt_GetCheckList(bool& finished);
  bool pvt_ParseCheckList(std::uint32_t requestId, const char* data, std::uint64_t size);
  bool pvt_CheckFiles(bool& finished, bool& missingDamaged);
  bool pvt_CheckRecord(IntegrityFileRecord& record, bool& finished);
  bool pvt_ClearBinDiffs(const IntegrityFileRecord& record, const zm::String& description);
  // The binary diffs of one folder of the game (its names below it).
  std::vector<zm::String>& pvt_BinDiffsIn(const zm::String& folder);
  void pvt_Decide(bool missingDamaged, bool& finish);

  // Repair (IntegrityRepairPtp.cpp).
  std::int32_t pvt_CheckAvailability(bool& finished);
  void pvt_SendAvailabilityRequests();
  std::int32_t pvt_HandleAvailabilityAlerts();
  bool pvt_WriteTorrentFile(const zm::String& path, const char* data, std::uint64_t size);
  bool pvt_DownloadByTorrent(bool& finished);
  bool pvt_StartTorrentPass(bool& finished);
  bool pvt_AddTorrents();
  bool pvt_HandleTorrentAlert(const zm::Alert& alert);
  void pvt_OnOriginalDownloaded(std::int32_t torrentId);
  void pvt_ReportTorrentProgress();
  bool pvt_MoveOriginals();

  // HTTP pass (IntegrityRepairHttp.cpp).
  std::int32_t pvt_DownloadByHttp();
  std::int32_t pvt_TakeOverDownloadedFile(IntegrityFileRecord& record);
  std::int32_t pvt_OnHttpFileComplete(std::uint32_t id, IntegrityFileRecord& record);
  void pvt_ReportHttpProgress();

  // Records and the disk.
  bool pvt_IsCancelled() const;
  std::int32_t pvt_Transport() const;
  zm::String pvt_PartVersion() const;
  // Moves the record's download from the update folder to its place in the
  // game folder; raises zm::Exception.
  static void pvt_MoveIntoPlace(const IntegrityFileRecord& record);
  static void pvt_ReportCheckedFile(const IntegrityFileRecord& record);
  // Ends the sub-action of a pass and forgets what it had in flight.
  void pvt_EndSubAction();

  Records records_;
  // In flight: request ids or torrent ids, to their records.
  std::map<std::uint32_t, IntegrityFileRecord*> requests_;
  std::deque<IntegrityFileRecord*> pending_;
  std::deque<zm::ptp::InfoHash> torrentQueue_;
  TorrentGroups torrentGroups_;
  zm::utils::LockedCounter64 totalSize_;
  zm::utils::LockedCounter64 partialSize_;
  zm::utils::LockedCounter64 validSize_;
  zm::utils::LockedCounter64 validSizeAtHttpStart_;
  zm::utils::LockedCounter64 resumedSize_;
  std::vector<zm::String> serviceUrls_;
  std::vector<IntegrityListSource> listSources_;
  zm::String referenceRepository_;
  State state_ = IDLE;
  bool stepStarted_ = false;
  std::unique_ptr<Action> subAction_;
  const zm::utils::AtomicInt* cancelFlag_;
  ProgressTracker progress_;
  bool privateP2p_ = false;
  bool partCompleted_ = true;
  bool checkListObtained_ = false;
  // The service URL of each integrity-information request.
  std::map<std::uint32_t, zm::String> infoRequestUrls_;
  // Per game folder, the names in it that carry a binary-diff extension;
  // read once per check.
  std::map<zm::String, std::vector<zm::String>> binDiffs_;
};
