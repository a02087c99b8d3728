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
// The action is the façade: the list query and the check (Check/), the
// availability pass, the BitTorrent and the HTTP repair and what both
// repairs share (Repair/) are classes of their own over the records of the
// listed files (ListedFiles/).
//
// Names of the list reach the disk only below the game folder, through the
// helpers that never follow a link. The configuration option
// integrity_<part>_started marks a check under way until it ends complete or
// skipped.

#include <cstdint>
#include <memory>

#include "Base/Log/Log.h"
#include "Base/Text/String.h"
#include "Base/Threads/AtomicInt.h"
#include "Content/Config/LauncherInfo.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Actions/Integrity/Check/IntegrityChecker.h"
#include "Update/Actions/Integrity/Check/IntegrityListQuery.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityRecords.h"
#include "Update/Actions/Integrity/Repair/HttpRepair.h"
#include "Update/Actions/Integrity/Repair/RepairAvailability.h"
#include "Update/Actions/Integrity/Repair/RepairPlacement.h"
#include "Update/Actions/Integrity/Repair/TorrentRepair.h"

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
  zm::utils::LogLevel pvt_QuietLevel() const;

  // What the check found decides whether the repair is worth it.
  void pvt_Decide(bool missingDamaged, bool& finish);

  IntegrityRecords records_;
  IntegritySizes sizes_;
  IntegrityChecker checker_;
  IntegrityListQuery listQuery_;
  RepairPlacement placement_;
  RepairAvailability availability_;
  TorrentRepair torrentRepair_;
  HttpRepair httpRepair_;
  State state_ = IDLE;
  // The status line of the check, read once per check.
  zm::String checkStatus_;
  bool partCompleted_ = true;
  bool checkListObtained_ = false;
};
