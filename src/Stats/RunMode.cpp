/*
 * Keeps the run mode in one process-wide atomic, so threads can set and read it without a lock.
 */
#include "Stats/RunMode.h"

#include <atomic>

namespace stats {
namespace {

std::atomic<std::int32_t> g_runMode{RUN_MODE_NORMAL};

}  // namespace

void SetRunMode(std::int32_t mode) { g_runMode.store(mode); }

std::int32_t GetRunMode() { return g_runMode.load(); }

bool IsUnattendedRunMode() {
  // Loaded once, so both comparisons see the same mode.
  const std::int32_t mode = GetRunMode();
  return mode == RUN_MODE_CHECK_UPDATES || mode == RUN_MODE_BACKGROUND;
}

}  // namespace stats
