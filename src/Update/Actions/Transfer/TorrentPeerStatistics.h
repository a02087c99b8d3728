#pragma once
// The statistics' side of the torrent engine's peer report: each peer's
// bytes go to the general statistics by peer type and by provider, and to
// the current part's download record by source kind, together with the
// failed pieces and the session's uptime. Statistics never stop a transfer:
// what the statistics throw is dropped.

#include <cstdint>
#include <map>
#include <string>

#include "Engines/Torrent/PeerStatisticsReport.h"

class TorrentPeerStatistics final : public stats::PeerStatisticsReport {
 public:
  void AddPeerTransfers(const std::map<std::string, stats::PeerTransferRecord>& peers,
                        std::uint64_t sessionUptimeSeconds) override;
};
