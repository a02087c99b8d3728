#pragma once
// The check of every listed file in the game folder: valid files stay,
// damaged ones are removed and marked for the repair, complete downloads an
// earlier run left in the update folder are verified and moved into place,
// and binary diffs left beside a game file are cleared away.

#include <cstdint>
#include <functional>

#include "Base/Threads/AtomicInt.h"
#include "Update/Actions/Integrity/Check/BinDiffCleaner.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityRecords.h"

class IntegrityChecker {
 public:
  // Told the percent of the records checked after each one.
  using ProgressSink = std::function<void(std::int32_t percent)>;

  // cancelFlag: 1 stops a running checksum (null for none). All of them
  // outlive the checker.
  IntegrityChecker(IntegrityRecords& records, IntegritySizes& sizes, const zm::utils::AtomicInt* cancelFlag,
                   ProgressSink progress);

  // Checks every record still only listed. False when a file could not be
  // dealt with (logged); finished is false when the cancel flag stopped a
  // checksum; missingDamaged when a damaged file is one the server does not
  // offer (the check stops there).
  bool CheckFiles(bool& finished, bool& missingDamaged);
  void Reset() { binDiffs_.Reset(); }

 private:
  bool pvt_CheckRecord(IntegrityFileRecord& record, bool& finished);

  IntegrityRecords& records_;
  IntegritySizes& sizes_;
  const zm::utils::AtomicInt* cancelFlag_;
  ProgressSink progress_;
  BinDiffCleaner binDiffs_;
};
