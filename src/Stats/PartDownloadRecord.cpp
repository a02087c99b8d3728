/*
 * Starts a part's download figures over, or works out what was added between two snapshots of
 * them.
 */
#include "Stats/PartDownloadRecord.h"

#include <utility>

namespace stats {

void PartDownloadRecord::Restart() {
  PartDownloadRecord fresh;
  fresh.interrupted = interrupted;
  *this = std::move(fresh);
}

PartDownloadRecord PartDownloadRecord::Difference(const PartDownloadRecord& earlier, const PartDownloadRecord& later) {
  PartDownloadRecord result;
  result.versionFrom = later.versionFrom;
  result.versionTo = later.versionTo;
  result.interrupted = later.interrupted && !earlier.interrupted;
  // Stops the unsigned subtraction from wrapping: 500 earlier and 300 later give 0, not a huge
  // amount.
  result.amountOfData = later.amountOfData > earlier.amountOfData ? later.amountOfData - earlier.amountOfData : 0;
  result.counters = TransferCounters::Difference(earlier.counters, later.counters);
  return result;
}

}  // namespace stats
