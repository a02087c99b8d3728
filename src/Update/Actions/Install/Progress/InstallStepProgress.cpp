/*
 * Holds the slots as pairs of fraction and weight, and scales their weighted mean by a multiplier
 * to get work units. Each method takes lock_ itself, so none may call another while holding it.
 */
#include "Update/Actions/Install/Progress/InstallStepProgress.h"

#include <algorithm>

void InstallStepProgress::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  slots_.clear();
  multiplier_ = 0;
}

std::size_t InstallStepProgress::AddSlot(std::int32_t weight) {
  std::lock_guard<std::mutex> guard(lock_);
  slots_.emplace_back(0.0f, weight);
  // The number is the slot's index and stays good until Clear.
  return slots_.size() - 1;
}

void InstallStepProgress::SetFraction(std::size_t slot, float fraction) {
  std::lock_guard<std::mutex> guard(lock_);
  if (slot < slots_.size()) slots_[slot].first = std::clamp(fraction, 0.0f, 1.0f);
}

void InstallStepProgress::SetMultiplier(std::int32_t units) {
  std::lock_guard<std::mutex> guard(lock_);
  multiplier_ = units;
}

std::int32_t InstallStepProgress::GetMultiplier() const {
  std::lock_guard<std::mutex> guard(lock_);
  return multiplier_;
}

float InstallStepProgress::GetWeightedFraction() const {
  std::lock_guard<std::mutex> guard(lock_);
  float weighted = 0.0f;
  float weights = 0.0f;
  for (const auto& [fraction, weight] : slots_) {
    weighted += static_cast<float>(weight) * fraction;
    weights += static_cast<float>(weight);
  }
  // Weights 60 and 40 at fractions 1 and 0.25 give (60 + 10) / 100 = 0.7. Without slots the
  // division would be 0 / 0.
  return weights == 0.0f ? 0.0f : weighted / weights;
}

float InstallStepProgress::GetWeightedSteps() const {
  std::int32_t multiplier = 0;
  {
    // The lock is dropped before GetWeightedFraction takes it again, since std::mutex is not
    // recursive.
    std::lock_guard<std::mutex> guard(lock_);
    multiplier = multiplier_;
  }
  return GetWeightedFraction() * static_cast<float>(multiplier);
}
