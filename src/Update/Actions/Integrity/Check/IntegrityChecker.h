#pragma once
// The check of every listed file in the game folder: valid files stay,
// damaged ones are removed and marked for the repair, complete downloads an
// earlier run left in the update folder are verified and moved into place,
// and binary diffs left beside a game file are cleared away.

#include <cstdint>
#include <functional>
#include <optional>

#include "Base/Files/ChecksumReadAhead.h"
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
  // A record's turn at the files read ahead: it takes its file's checksum
  // or passes it over, exactly once.
  class ReadAheadTurn {
   public:
    explicit ReadAheadTurn(zm::utils::ChecksumReadAhead& readAhead) : readAhead_(readAhead) {}
    ~ReadAheadTurn() { Pass(); }
    ReadAheadTurn(const ReadAheadTurn&) = delete;
    ReadAheadTurn& operator=(const ReadAheadTurn&) = delete;
    // Nothing when the file read ahead is not the one there now.
    std::optional<zm::utils::ChecksumResult> Take(const zm::utils::AtomicInt* cancelFlag);
    void Pass();

   private:
    zm::utils::ChecksumReadAhead& readAhead_;
    bool done_ = false;
  };

  bool pvt_CheckRecord(IntegrityFileRecord& record, const zm::String& description, ReadAheadTurn& turn,
                       bool& finished);

  IntegrityRecords& records_;
  IntegritySizes& sizes_;
  const zm::utils::AtomicInt* cancelFlag_;
  ProgressSink progress_;
  BinDiffCleaner binDiffs_;
};
