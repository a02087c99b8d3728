#include "Base/Files/StageInterruption.h"

#include <atomic>

namespace zm::utils {
namespace {

std::atomic<StageInterruptionListener*> g_listener{nullptr};

}  // namespace

void SetStageInterruptionListener(StageInterruptionListener* listener) { g_listener.store(listener); }

void NotifyStageInterrupted() noexcept {
  try {
    if (StageInterruptionListener* listener = g_listener.load()) listener->MarkInterrupted();
  } catch (...) {
    // A statistics failure never affects the file operation that reported it.
  }
}

}  // namespace zm::utils
