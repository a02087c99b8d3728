#pragma once
// What a pass of the integrity action shows on the page: its start, and
// for a download pass the bytes in place against the bytes to restore, the
// speed, or while nothing has arrived the seconds it has waited.

#include <cstdint>

#include "Base/Text/String.h"
#include "Update/Notices/ProgressTracker.h"

// "Game client check:" in the configured language; it begins every status
// line of the integrity action.
zm::String IntegrityTargetText();
// An empty bar, the Cancel button and "<target text> <state text>".
void PostIntegrityPassStart(const wchar_t* stateKey);

class RepairProgress {
 public:
  // The bar counts waiting seconds up to timerLimit.
  explicit RepairProgress(std::int64_t timerLimit) : timerLimit_(timerLimit) {}

  // A new download of total bytes.
  void Restart(std::uint64_t total);
  // A report is due (about once a second).
  bool IsDue() const { return tracker_.IsSampleDue(); }
  // done: the bytes in place; transferred: the counter the speed is
  // measured on.
  void Report(std::uint64_t done, std::uint64_t transferred);

 private:
  std::int64_t timerLimit_;
  ProgressTracker tracker_;
};
