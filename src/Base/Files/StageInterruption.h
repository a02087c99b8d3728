#pragma once
// Retries of file operations tell the statistics collector that the running
// stage (download, unpack, install) was interrupted. The collector lives
// above this library, so it registers itself here as the listener.

namespace zm::utils {

class StageInterruptionListener {
 public:
  virtual ~StageInterruptionListener() = default;
  // Takes the collector's own lock for the call.
  virtual void MarkInterrupted() = 0;
};

// nullptr removes the listener.
void SetStageInterruptionListener(StageInterruptionListener* listener);

// Tells the listener, if any; whatever it throws is ignored.
void NotifyStageInterrupted() noexcept;

}  // namespace zm::utils
