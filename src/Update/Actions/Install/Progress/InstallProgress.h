#pragma once
// The install progress figure: work units of the whole installation (200
// per diff, 1 per other path, 200 per updater plug-in, 1 per file to
// delete), the units of the finished patches and steps, and the weighted
// progress of the running step, with what it is counting at the moment.
// The install steps set the marks from the worker; the owner's thread
// reads the figure.

#include <cstdint>
#include <initializer_list>
#include <mutex>

#include "Update/Actions/Install/Progress/InstallStepProgress.h"

class InstallProgress {
 public:
  // What the figure is counting at the moment.
  enum Source : std::int32_t {
    SOURCE_NONE = 0,
    SOURCE_INSTALL = 1,
    SOURCE_UPDATERS = 2,
    SOURCE_CLEAR = 3,
  };

  // Work units of the figure.
  static constexpr std::int32_t kDiffUnits = 200;
  static constexpr std::int32_t kFileUnits = 1;
  static constexpr std::int32_t kUpdaterUnits = 200;

  // Starts the figure over with this many units in all.
  void SetTotal(std::int32_t units);
  void SetSource(std::int32_t source);
  std::int32_t GetSource();

  // Units finished in the current patch.
  void AddDone(std::int32_t units);
  // A new running step of the given slots, worth multiplier units.
  void SetStepProgress(std::initializer_list<std::int32_t> weights, std::int32_t multiplier);
  void SetStepFraction(std::size_t slot, float fraction);
  void CompleteDecodeStep() { SetStepFraction(0, 1.0f); }
  // The running step's units are done.
  void AddStepDone();
  // The current patch has done exactly this many units; no step runs.
  void SetPatchDone(std::int32_t units);
  // The current patch of this many units is done; the next one starts.
  void OnPatchDone(std::int32_t units);

  // The share done, in [0, 1]; 0 while there is no total.
  double GetFigure();

 private:
  std::mutex lock_;
  InstallStepProgress stepProgress_;
  float doneInCurrentEntry_ = 0.0f;
  float doneInEarlierEntries_ = 0.0f;
  std::int32_t totalUnits_ = 0;
  std::int32_t source_ = SOURCE_NONE;
};
