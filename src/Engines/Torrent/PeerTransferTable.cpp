#include "Engines/Torrent/PeerTransferTable.h"

#include <cctype>
#include <cstdio>

#include "Stats/GeneralStats.h"
#include "Stats/Statistics.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/TransferCounters.h"

namespace stats {
namespace {

bool IsLauncherId(const std::array<std::uint8_t, 20>& id) {
  return std::toupper(id[1]) == 'Z' && std::toupper(id[2]) == 'M';
}

std::int32_t ProviderOf(std::uint32_t sourceBits) {
  if (sourceBits & 0x1) return PEER_PROVIDER_TRACKER;
  if (sourceBits & 0x2) return PEER_PROVIDER_DHT;
  if (sourceBits & 0x4) return PEER_PROVIDER_PEER_EXCHANGE;
  if (sourceBits & 0x8) return PEER_PROVIDER_LSD;
  return PEER_PROVIDER_NONE;
}

// One change of the general statistics under their lock; statistics never
// stop a transfer, so a failure is dropped.
template <typename Change>
void ChangeGeneralStats(Change&& change) noexcept {
  try {
    auto general = Statistics::Instance().LockGeneralStats();
    change(*general);
  } catch (...) {
  }
}

}  // namespace

bool PeerTransferRecord::operator==(const PeerTransferRecord& other) const {
  return peerType == other.peerType && provider == other.provider && sourceKind == other.sourceKind &&
         payloadBytes == other.payloadBytes && totalBytes == other.totalBytes && failedPieces == other.failedPieces;
}

std::string MakePeerKey(const PeerIdentity& peer) {
  std::string key;
  for (const std::uint8_t byte : peer.peerId) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", peer.webSeed ? 0u : static_cast<unsigned>(byte));
    key += digits;
  }
  return key + "/" + peer.endpoint;
}

void ClassifyPeer(PeerTransferRecord& record, const PeerIdentity& peer) {
  std::array<std::uint8_t, 20> id{};
  if (!peer.webSeed) id = peer.peerId;
  if (IsLauncherId(id)) {
    record.peerType = PEER_TYPE_LAUNCHER;
    record.sourceKind = SOURCE_KIND_PEER_TO_PEER;
  } else if (id[0] == 0) {
    record.peerType = PEER_TYPE_WEB_SEEDS;
    record.sourceKind = SOURCE_KIND_CDN;
  } else if (id[1] == 'l' && id[2] == 't') {
    record.peerType = PEER_TYPE_STATIC_SEEDS;
    record.sourceKind = SOURCE_KIND_STATIC_SEEDS;
  } else {
    record.peerType = PEER_TYPE_OTHER;
    record.sourceKind = SOURCE_KIND_PEER_TO_PEER;
  }
  record.provider = record.peerType == PEER_TYPE_WEB_SEEDS ? static_cast<std::int32_t>(PEER_PROVIDER_NONE)
                                                         : ProviderOf(peer.sourceBits);
}

PeerTransferTable& PeerTransferTable::Instance() {
  static PeerTransferTable table;
  return table;
}

std::map<std::string, PeerTransferRecord> PeerTransferTable::TakeAll() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::map<std::string, PeerTransferRecord> all;
  all.swap(records_);
  return all;
}

void AggregatePeerStatistics(std::uint64_t sessionUptimeSeconds) {
  TransferCounters counters;
  counters.time = sessionUptimeSeconds;
  const auto records = PeerTransferTable::Instance().TakeAll();

  std::uint64_t failedPieces = 0;
  for (const auto& [key, record] : records) {
    const auto payload = static_cast<std::uint64_t>(record.payloadBytes);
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
    for (std::size_t type = 0; type < PEER_TYPE_HTTP; ++type) AverageSpeed::Compute(general.perPeerType[type]);
  });
  counters.torrentHashFails = failedPieces;
  ReportToCollector([&](StatisticsCollector& collector) { collector.MergePartTransferCounters(counters); });
}

}  // namespace stats
