/*
 * Shows a stage's progress on the page: Begin posts the starting state and resets the tracker, and
 * repeated Sample calls then post percentages at the tracker's pace.
 */
#include "Update/Activities/StageProgress.h"

#include <algorithm>

#include "Content/ContentTexts.h"
#include "Update/Actions/Foundation/Action.h"

using zm::String;
using zm::utils::GetConfiguredText;

void StageProgress::Begin(std::int32_t percent, ProgressButtonType button, bool delayed, const String& title,
                          const wchar_t* initKey) {
  PostSetProgressBar(percent, L"", L"");
  PostSetProgressButton(button, delayed);
  PostSetStatusMsg(String::Format(L"%s %s", title, GetConfiguredText(initKey)).c_str(), PROGRESS_KIND_UNPACKING, 0);
  tracker_.Reset();
}

void StageProgress::Sample(Action& action, const wchar_t* progressKey, const std::function<String()>& title,
                           int maxPercent) {
  if (!tracker_.IsSampleDue()) return;
  // The cast cuts off the fraction: 0.427 gives 42, and 0.009 gives 0, which posts nothing. With a
  // maxPercent of 99 a finished action still shows 99.
  const int percent = std::min(maxPercent, static_cast<int>(action.GetProgress() * 100));
  if (percent != 0) {
    PostSetProgressBar(percent, L"", L"");
    // The localised text is the only format: a '%' in the title stays text.
    const String progress = String::Format(GetConfiguredText(progressKey), percent);
    PostSetStatusMsg(String::Format(L"%s %s", title(), progress).c_str(), PROGRESS_KIND_UNPACKING, 0);
  }
  // Runs for a due sample even when the percentage was 0.
  tracker_.UpdateSpeed();
}
