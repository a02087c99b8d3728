/*
 * Passes the limit on to the process-wide torrent session, cut to INT_MAX before the cast:
 * 3000000000 becomes 2147483647, not a negative number.
 */
#include "Update/Actions/Transfer/DownloadSpeedLimit.h"

#include <algorithm>
#include <climits>

#include "Engines/Torrent/Torrents.h"

void ApplyDownloadSpeedLimit(std::uint32_t bytesPerSecond) {
  zm::ptp::Torrents::Instance().SetDownloadRateLimit(
      static_cast<int>(std::min<std::uint32_t>(bytesPerSecond, INT_MAX)));
}
