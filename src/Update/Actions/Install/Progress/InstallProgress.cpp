/*
 * Sums the units of earlier patches, of the current patch and of the running step, and divides
 * them by the total. A step starts with SetStepProgress, moves with SetStepFraction and ends in
 * AddStepDone, which turns its partial share into whole units. One lock covers each change, so a
 * reader never sees units counted twice or dropped in between.
 */
#include "Update/Actions/Install/Progress/InstallProgress.h"

#include <algorithm>

void InstallProgress::SetTotal(std::int32_t units) {
  std::lock_guard<std::mutex> guard(lock_);
  totalUnits_ = units;
  doneInCurrentEntry_ = 0.0f;
  doneInEarlierEntries_ = 0.0f;
  stepProgress_.Clear();
}

void InstallProgress::SetSource(std::int32_t source) {
  std::lock_guard<std::mutex> guard(lock_);
  source_ = source;
}

std::int32_t InstallProgress::GetSource() {
  std::lock_guard<std::mutex> guard(lock_);
  return source_;
}

void InstallProgress::AddDone(std::int32_t units) {
  std::lock_guard<std::mutex> guard(lock_);
  doneInCurrentEntry_ += static_cast<float>(units);
}

void InstallProgress::SetStepProgress(std::initializer_list<std::int32_t> weights, std::int32_t multiplier) {
  std::lock_guard<std::mutex> guard(lock_);
  stepProgress_.Clear();
  // The order of the weights fixes the slot numbers that SetStepFraction takes, from 0.
  for (const std::int32_t weight : weights) stepProgress_.AddSlot(weight);
  stepProgress_.SetMultiplier(multiplier);
}

void InstallProgress::SetStepFraction(std::size_t slot, float fraction) {
  std::lock_guard<std::mutex> guard(lock_);
  stepProgress_.SetFraction(slot, fraction);
}

void InstallProgress::AddStepDone() {
  std::lock_guard<std::mutex> guard(lock_);
  // The multiplier must be read before Clear sets it to 0. A 200-unit step at fraction 0.8 showed
  // 160 units and now counts the full 200.
  doneInCurrentEntry_ += static_cast<float>(stepProgress_.GetMultiplier());
  stepProgress_.Clear();
}

void InstallProgress::SetPatchDone(std::int32_t units) {
  std::lock_guard<std::mutex> guard(lock_);
  doneInCurrentEntry_ = static_cast<float>(units);
  stepProgress_.Clear();
}

void InstallProgress::OnPatchDone(std::int32_t units) {
  std::lock_guard<std::mutex> guard(lock_);
  doneInEarlierEntries_ += static_cast<float>(units);
  // The caller's units replace whatever the current patch had counted, so a miscount inside one
  // patch does not carry over.
  doneInCurrentEntry_ = 0.0f;
  stepProgress_.Clear();
}

double InstallProgress::GetFigure() {
  std::lock_guard<std::mutex> guard(lock_);
  if (totalUnits_ == 0) return 0.0;
  const double done = static_cast<double>(doneInEarlierEntries_) + static_cast<double>(doneInCurrentEntry_) +
                      static_cast<double>(stepProgress_.GetWeightedSteps());
  // The clamp keeps the figure at 1 when more units are reported than the total.
  return std::clamp(done / static_cast<double>(totalUnits_), 0.0, 1.0);
}
