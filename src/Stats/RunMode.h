#pragma once
// The launcher's run mode as the statistics see it. The application sets it
// once at start-up; events read it to tell unattended updates apart.

#include <cstdint>

namespace stats {

enum RunMode : std::int32_t {
  RUN_MODE_NORMAL = 0,
  RUN_MODE_CHECK_UPDATES = 2,
  RUN_MODE_BACKGROUND = 3,
  RUN_MODE_OPEN_PORTS = 4,
};

void SetRunMode(std::int32_t mode);
std::int32_t GetRunMode();

// Checking for updates or updating in the background.
bool IsUnattendedRunMode();

}  // namespace stats
