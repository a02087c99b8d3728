#pragma once
// The figures of the update in progress from which the collector's events
// take their per-part values.

#include <cstdint>
#include <map>
#include <string>

#include "Base/Text/String.h"
#include "Stats/PartDownloadRecord.h"

namespace stats {

// How long one stage took for one part, and whether it was interrupted.
struct PartStageRecord {
  std::uint32_t seconds = 0;
  bool interrupted = false;
};

struct UpdateStats {
  // Part names and versions in UTF-8, except the target versions.
  // Installed versions when the first update of the session began.
  std::map<std::string, std::string> startVersions;
  // What the installation in progress brings each part to.
  std::map<zm::String, zm::String> targetVersions;
  std::map<std::string, PartStageRecord> unpackRecords;
  std::map<std::string, PartStageRecord> installRecords;
  std::map<std::string, PartDownloadRecord> downloadRecords;
  // The integrity check in progress was started by the user.
  bool manualIntegrity = false;
  // Bytes of game files the integrity check examined.
  std::uint64_t integrityAmount = 0;
};

}  // namespace stats
