#pragma once
// The last step of every repaired file, whichever way it came: its download
// moves from the update folder into the game folder, its bytes count as
// restored and it is marked valid.

#include "Base/Threads/LockedCounter64.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityFileRecord.h"

class RepairPlacement {
 public:
  // validSize: the restored bytes; it outlives the placement.
  explicit RepairPlacement(zm::utils::LockedCounter64& validSize) : validSize_(validSize) {}

  // Moves the record's download into place, adds its size to the restored
  // bytes, tells the statistics (unless told not to) and marks it valid.
  // False when the move failed (logged): the record is left as it was.
  bool Place(IntegrityFileRecord& record, bool reportChecked = true);

 private:
  zm::utils::LockedCounter64& validSize_;
};
