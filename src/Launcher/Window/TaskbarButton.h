#pragma once
// The main window's button on the desktop's task list or dock: the state of
// the work the page shows and its progress. The window decides the state
// from the page's status texts; a back end shows it as its desktop can.

#include <cstdint>

class TaskbarButton {
 public:
  enum class ProgressState {
    NoProgress,
    // Work whose amount is not known.
    Indeterminate,
    Normal,
    // The work failed or the window asks for attention.
    Error,
  };

  virtual ~TaskbarButton() = default;

  virtual void SetProgressState(ProgressState state) = 0;
  // percent: 0..100; values outside are taken as the nearest end.
  virtual void SetProgressValue(std::int32_t percent) = 0;
};
