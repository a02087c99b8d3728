// The install action's progress figure: work units of the whole
// installation (200 per diff, 1 per other path, 200 per updater plug-in, 1
// per file to delete), the units of the finished entries and steps, and
// the weighted progress of the running step. The worker sets the marks;
// the owner's thread reads the figure; they meet under the action's lock.

#include <algorithm>
#include <cstdint>

#include "Base/Log/Log.h"
#include "Base/Threads/Stopwatch.h"
#include "Content/ContentTexts.h"
#include "Update/Actions/Install/ActionInstall.h"
#include "Update/Notices/PageNotices.h"

using zm::String;

void ActionInstall::pvt_SetTotal(std::int32_t units) {
  std::lock_guard<std::mutex> guard(lock_);
  totalUnits_ = units;
  doneInCurrentEntry_ = 0.0f;
  doneInEarlierEntries_ = 0.0f;
  stepProgress_.Clear();
}

void ActionInstall::pvt_SetProgressSource(std::int32_t source) {
  std::lock_guard<std::mutex> guard(lock_);
  progressSource_ = source;
}

std::int32_t ActionInstall::pvt_GetProgressSource() {
  std::lock_guard<std::mutex> guard(lock_);
  return progressSource_;
}

void ActionInstall::pvt_AddDone(std::int32_t units) {
  std::lock_guard<std::mutex> guard(lock_);
  doneInCurrentEntry_ += static_cast<float>(units);
}

void ActionInstall::pvt_SetStepProgress(std::initializer_list<std::int32_t> weights, std::int32_t multiplier) {
  std::lock_guard<std::mutex> guard(lock_);
  stepProgress_.Clear();
  for (const std::int32_t weight : weights) stepProgress_.AddSlot(weight);
  stepProgress_.SetMultiplier(multiplier);
}

void ActionInstall::pvt_SetStepFraction(std::size_t slot, float fraction) {
  std::lock_guard<std::mutex> guard(lock_);
  stepProgress_.SetFraction(slot, fraction);
}

void ActionInstall::pvt_AddStepDone() {
  std::lock_guard<std::mutex> guard(lock_);
  doneInCurrentEntry_ += static_cast<float>(stepProgress_.GetMultiplier());
  stepProgress_.Clear();
}

void ActionInstall::pvt_OnBinDiffsDone() {
  std::lock_guard<std::mutex> guard(lock_);
  doneInCurrentEntry_ = static_cast<float>(context_->currentEntry->diffUnits);
  stepProgress_.Clear();
}

void ActionInstall::pvt_OnUpdatersDone() {
  std::lock_guard<std::mutex> guard(lock_);
  const PatchEntry& entry = *context_->currentEntry;
  doneInCurrentEntry_ = static_cast<float>(entry.diffUnits + entry.updaterUnits);
  stepProgress_.Clear();
}

void ActionInstall::pvt_OnPatchDone() {
  std::lock_guard<std::mutex> guard(lock_);
  const PatchEntry& entry = *context_->currentEntry;
  doneInEarlierEntries_ +=
      static_cast<float>(entry.diffUnits + entry.updaterUnits + entry.serviceFile.GetFilesToDeleteCount());
  doneInCurrentEntry_ = 0.0f;
  stepProgress_.Clear();
}

void ActionInstall::pvt_SetDecoding(bool decoding) {
  std::lock_guard<std::mutex> guard(lock_);
  decoding_ = decoding;
}

void ActionInstall::pvt_SetCurrentEntry(std::list<PatchEntry>::iterator entry) {
  std::lock_guard<std::mutex> guard(lock_);
  context_->currentEntry = entry;
}

double ActionInstall::GetProgress() {
  if (pvt_GetProgressSource() == PROGRESS_SOURCE_INSTALL) {
    int percent = 0;
    bool answered = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (context_->diffLibrary && decoding_) answered = context_->diffLibrary->GetProgress(&percent);
    }
    if (answered) pvt_SetStepFraction(0, static_cast<float>(percent) / 100.0f);
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (totalUnits_ == 0) return 0.0;
  const double done = static_cast<double>(doneInEarlierEntries_) + static_cast<double>(doneInCurrentEntry_) +
                      static_cast<double>(stepProgress_.GetWeightedSteps());
  return std::clamp(done / static_cast<double>(totalUnits_), 0.0, 1.0);
}

void ActionInstall::pvt_PostProgressStatus() {
  const std::int32_t source = pvt_GetProgressSource();
  const auto percent = static_cast<std::int32_t>(GetProgress() * 100.0);
  const std::uint64_t now = zm::utils::GetTickSeconds();
  if (percent == 0 || now - lastStatusSeconds_ < 1 || source == PROGRESS_SOURCE_NONE) return;
  PostSetProgressBar(percent, L"", L"");
  const wchar_t* key = nullptr;
  switch (source) {
    case PROGRESS_SOURCE_INSTALL: key = L"UPDATE_TARGET_STATE_INSTALL_PROGRESS"; break;
    case PROGRESS_SOURCE_UPDATERS: key = L"UPDATE_TARGET_STATE_UPDATERS_PROGRESS"; break;
    case PROGRESS_SOURCE_CLEAR: key = L"UPDATE_TARGET_STATE_CLEAR_PROGRESS"; break;
    default: zm::utils::WriteLog(zm::utils::LOG_WARNING, L"Internal warning: unknown progress source."); break;
  }
  const String state = key ? String(zm::utils::GetConfiguredText(key)) : String();
  const String status = String::Format(L"%s %s", context_->partDisplayText, state);
  PostSetStatusMsg(status.c_str(), PROGRESS_KIND_INSTALLING, 0);
  lastStatusSeconds_ = now;
}
