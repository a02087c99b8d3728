/*
 * Gives new records their id and date, finds or creates patch entries and works out bytes per
 * source.
 */
#include "Stats/GeneralStats.h"

#include "Stats/Identifiers.h"

namespace stats {

// The division is done in whole numbers before the cast, so 10 bytes from 4 peers give 2.0.
void AverageSpeed::Compute(SourceCounters& counters) {
  counters.rate =
      counters.peersCount == 0 ? 0.0 : static_cast<double>(counters.downloadSize / counters.peersCount);
}

PatchEntry::PatchEntry() : id(GetInstallationId()), dateUtc(GetUtcDateText()) {}

GeneralStats::GeneralStats() : id(GetInstallationId()), dateUtc(GetUtcDateText()) {}

PatchEntry& GeneralStats::Patch(const std::string& name) {
  // Looking up first means the id and date are read only when an entry is really missing.
  auto found = patches.find(name);
  if (found == patches.end()) found = patches.emplace(name, PatchEntry()).first;
  return found->second;
}

}  // namespace stats
