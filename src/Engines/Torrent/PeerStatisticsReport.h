#pragma once
// What the engine hands over when a transfer has finished all its torrents:
// the figures of every peer and the session's uptime. What they add up to is
// the statistics' business; whoever flushes the table passes the receiver.

#include <cstdint>
#include <map>
#include <string>

#include "Engines/Torrent/PeerTransferTable.h"

namespace stats {

class PeerStatisticsReport {
 public:
  virtual ~PeerStatisticsReport() = default;

  // Once per flush, with every record the table held (keyed as MakePeerKey
  // makes them; none at all is a flush too) and the torrent session's uptime.
  virtual void AddPeerTransfers(const std::map<std::string, PeerTransferRecord>& peers,
                                std::uint64_t sessionUptimeSeconds) = 0;
};

}  // namespace stats
