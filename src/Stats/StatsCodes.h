#pragma once
// What the collector is doing: the timing stage decides which stage flag of
// the general statistics an interruption sets, the process code which
// per-part record it marks and what "&process_name=" reads.

#include <cstdint>

namespace stats {

enum TimingStage : std::uint32_t {
  TIMING_STAGE_NONE = 0,
  TIMING_STAGE_DOWNLOAD = 1,
  TIMING_STAGE_UNPACK = 2,
  TIMING_STAGE_INSTALL = 3,
};

enum ProcessCode : std::int32_t {
  PROCESS_CODE_NONE = 0,
  PROCESS_CODE_DOWNLOAD = 1,
  PROCESS_CODE_PRE_DOWNLOAD = 2,
  PROCESS_CODE_UNPACK = 3,
  PROCESS_CODE_INSTALL = 4,
};

// "download", "pre_download", "unpack", "install"; "other" for any other code.
const char* EventProcessName(std::int32_t code);

}  // namespace stats
