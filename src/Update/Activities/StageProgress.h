#pragma once
// The progress of an activity's own stages (clean-up, unpacking) on the
// page: the stage's first status line, then its percentage at most once a
// second while the stage's action runs.

#include <cstdint>
#include <functional>

#include "Base/Text/String.h"
#include "Update/Notices/PageNotices.h"
#include "Update/Notices/ProgressTracker.h"

class Action;

class StageProgress {
 public:
  // Posts the bar at percent, the button and the status "<title> <text of
  // initKey>"; the sampling starts anew.
  void Begin(std::int32_t percent, ProgressButtonType button, bool delayed, const zm::String& title,
             const wchar_t* initKey);
  // When a sample is due: a percentage other than 0 (at most maxPercent)
  // is posted with the text of progressKey; title is asked only then.
  void Sample(Action& action, const wchar_t* progressKey, const std::function<zm::String()>& title, int maxPercent);

 private:
  ProgressTracker tracker_;
};
