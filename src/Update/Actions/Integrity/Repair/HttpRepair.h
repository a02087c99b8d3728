#pragma once
// The repair's last pass: every file still to restore is downloaded over
// HTTP into the update folder (an earlier partial download resumed, a
// complete one taken when it is the listed file), verified by size and
// checksum, and moved into the game folder.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "Base/Errors/Alert.h"
#include "Base/Text/String.h"
#include "Base/Threads/LockedCounter64.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityRecords.h"
#include "Update/Actions/Integrity/Repair/RepairPlacement.h"
#include "Update/Actions/Integrity/Repair/RepairProgress.h"

class ActionHttpFileRequests;

class HttpRepair {
 public:
  enum Result : std::int32_t {
    DONE = 0,
    AGAIN = 1,
    // The part's version is to be reset.
    SKIP = 2,
    FAILED = 3,
  };

  // Seconds the bar counts while nothing has arrived.
  static constexpr std::int64_t kTimerLimit = 60;

  // part names the requests; records, sizes and placement outlive the pass.
  HttpRepair(zm::String part, IntegrityRecords& records, const IntegritySizes& sizes, RepairPlacement& placement);
  ~HttpRepair();

  // One step: AGAIN until every queued file is in place or the pass ends.
  Result Step();
  void Reset();

 private:
  Result pvt_TakeOverDownloadedFile(IntegrityFileRecord& record);
  Result pvt_OnFileComplete(std::uint32_t id, IntegrityFileRecord& record);
  Result pvt_OnFileFailed(std::uint32_t id, IntegrityFileRecord& record, const zm::Alert& failure, bool notFound);
  void pvt_End();

  zm::String part_;
  IntegrityRecords& records_;
  const IntegritySizes& sizes_;
  RepairPlacement& placement_;
  RepairProgress progress_{kTimerLimit};
  std::unique_ptr<ActionHttpFileRequests> batch_;
  // In flight: request ids to their records.
  std::map<std::uint32_t, IntegrityFileRecord*> requests_;
  std::deque<IntegrityFileRecord*> pending_;
  // Bytes of partial downloads resumed: no part of the speed.
  zm::utils::LockedCounter64 resumedSize_;
  zm::utils::LockedCounter64 validSizeAtStart_;
};
