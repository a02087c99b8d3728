/*
 * Turns a process code into the fixed text that events carry, with one fallback for
 * PROCESS_CODE_NONE and unknown values.
 */
#include "Stats/StatsCodes.h"

namespace stats {

const char* EventProcessName(std::int32_t code) {
  switch (code) {
    case PROCESS_CODE_DOWNLOAD: return "download";
    case PROCESS_CODE_PRE_DOWNLOAD: return "pre_download";
    case PROCESS_CODE_UNPACK: return "unpack";
    case PROCESS_CODE_INSTALL: return "install";
    default: return "other";
  }
}

}  // namespace stats
