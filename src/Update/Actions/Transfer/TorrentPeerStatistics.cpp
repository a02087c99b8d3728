/*
 * Splits a torrent session's per-peer report between two sets of statistics. The general
 * statistics change at once, peer by peer, while payload and total bytes by source kind gather in
 * a local TransferCounters. After the loop the average speeds are computed again and the gathered
 * counters are merged into the collector in one call.
 */
#include "Update/Actions/Transfer/TorrentPeerStatistics.h"

#include "Stats/GeneralStats.h"
#include "Stats/Statistics.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/TransferCounters.h"

namespace {

// One change of the general statistics under their lock; statistics never
// stop a transfer, so a failure is dropped.
template <typename Change>
void ChangeGeneralStats(Change&& change) noexcept {
  try {
    auto general = stats::Statistics::Instance().LockGeneralStats();
    change(*general);
  } catch (...) {
  }
}

}  // namespace

void TorrentPeerStatistics::AddPeerTransfers(const std::map<std::string, stats::PeerTransferRecord>& peers,
                                             std::uint64_t sessionUptimeSeconds) {
  using namespace stats;
  TransferCounters counters;
  counters.time = sessionUptimeSeconds;

  std::uint64_t failedPieces = 0;
  for (const auto& [key, record] : peers) {
    const auto payload = static_cast<std::uint64_t>(record.payloadBytes);
    // Both values index arrays, so both are checked first. A peer with either one out of range
    // enters neither table, and PEER_TYPE_HTTP itself is already out of range, but its bytes and
    // failed pieces still count below.
    if (record.peerType >= 0 && record.peerType < static_cast<std::int32_t>(PEER_TYPE_HTTP) &&
        record.provider >= 0 && record.provider < static_cast<std::int32_t>(PEER_PROVIDER_COUNT)) {
      ChangeGeneralStats([&](GeneralStats& general) {
        general.perPeerType[record.peerType].downloadSize += payload;
        general.perPeerType[record.peerType].peersCount += 1;
      });
      ChangeGeneralStats([&](GeneralStats& general) {
        general.perPeerProvider[record.provider].downloadSize += payload;
        general.perPeerProvider[record.provider].peersCount += 1;
      });
    }
    counters.AddPayloadBytesNoHost(static_cast<SourceKind>(record.sourceKind), payload);
    counters.AddTotalBytesNoHost(static_cast<SourceKind>(record.sourceKind),
                                 static_cast<std::uint64_t>(record.totalBytes));
    failedPieces += record.failedPieces;
  }
  ChangeGeneralStats([](GeneralStats& general) {
    for (SourceCounters& provider : general.perPeerProvider) AverageSpeed::Compute(provider);
    // Stops before PEER_TYPE_HTTP, the same bound as in the loop above, so only entries that this
    // report can change are computed again.
    for (std::size_t type = 0; type < PEER_TYPE_HTTP; ++type) AverageSpeed::Compute(general.perPeerType[type]);
  });
  counters.torrentHashFails = failedPieces;
  ReportToCollector([&](StatisticsCollector& collector) { collector.MergePartTransferCounters(counters); });
}
