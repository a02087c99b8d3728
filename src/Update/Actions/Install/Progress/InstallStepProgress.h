#pragma once
// The progress inside the running step of an installation: weighted slots
// of fractions (decoding and checksum of one diff, the updater run, the
// cleaning), worth a number of the installation's work units as a whole.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

class InstallStepProgress {
 public:
  // Empties the slots; the step is worth nothing until told.
  void Clear();
  // A slot of the given weight at fraction 0; returns its number.
  std::size_t AddSlot(std::int32_t weight);
  // Clamped to [0, 1]; an unknown slot is ignored.
  void SetFraction(std::size_t slot, float fraction);
  void SetMultiplier(std::int32_t units);
  std::int32_t GetMultiplier() const;

  // Σ(weight × fraction) / Σ weight, in single precision; 0 when the
  // weights add up to 0.
  float GetWeightedFraction() const;
  // The weighted fraction of the step's units.
  float GetWeightedSteps() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<float, std::int32_t>> slots_;
  std::int32_t multiplier_ = 0;
};
