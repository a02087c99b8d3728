#pragma once
// How often each part was completed with something installed in one run.
// A part whose version would not move on is asked for again and handed the
// same patch without end; so is one completed too often.

#include <map>

#include "Base/Text/String.h"

class PartRounds {
 public:
  explicit PartRounds(int maxRounds) : maxRounds_(maxRounds) {}

  void Clear() { rounds_.clear(); }
  // Counts a completion of the part that installed versionTo over
  // installedVersion; the log's reason when the run goes round in circles.
  const wchar_t* CountStuck(const zm::String& part, const zm::String& versionTo, const zm::String& installedVersion);

 private:
  int maxRounds_;
  std::map<zm::String, int> rounds_;
};
