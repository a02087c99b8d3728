#pragma once
// Clears the binary diffs left beside a listed file of the game
// ("<name>*.<diff extension>" in the file's folder). Each folder of the
// game is listed once per check.

#include <map>
#include <vector>

#include "Base/Text/String.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityFileRecord.h"

class BinDiffCleaner {
 public:
  BinDiffCleaner();

  // Forgets the folders listed so far.
  void Reset() { diffsByFolder_.clear(); }
  // Deletes the record's diffs below the game folder; false (logged) when
  // one could not be deleted.
  bool Clear(const IntegrityFileRecord& record, const zm::String& description);

 private:
  // The diffs of one folder of the game (its names below it).
  std::vector<zm::String>& pvt_DiffsIn(const zm::String& folder);

  // The diff extensions without the dot, and as the log line lists them.
  std::vector<zm::String> extensions_;
  zm::String listText_;
  // Per game folder, the names in it that carry a binary-diff extension.
  std::map<zm::String, std::vector<zm::String>> diffsByFolder_;
};
