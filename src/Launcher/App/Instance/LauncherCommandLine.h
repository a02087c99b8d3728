#pragma once
// The launcher's run modes and how its command line chooses one.

#include <cstdint>

#include "Base/Process/CommandLineOptions.h"

// The same numbers as the caller mode of the termination code.
enum RunMode : std::int32_t {
  RUN_MODE_NORMAL = 0,
  RUN_MODE_CHECK_UPDATES = 2,
  RUN_MODE_BACKGROUND = 3,
  RUN_MODE_OPEN_PORTS = 4,
};

// "-openports" before "-check_updates" before "-background" (names with
// case); none of them is the normal mode.
RunMode RunModeFromCommandLine(const CommandLineOptions& options);

// "-restart", "-commit" or an integrity option ("-integrity_<part>"): such a
// start waits for a running launcher instead of giving up.
bool QueuesBehindRunningInstance(const CommandLineOptions& options);
