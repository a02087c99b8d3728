/*
 * Names, classifies and hands over the transfer figures of peers. A peer's identity becomes a text
 * key for its record, and the same identity decides the record's type, source kind and provider. A
 * flush moves the whole map out under the lock and passes it to the report after the lock is
 * released.
 */
#include "Engines/Torrent/PeerTransferTable.h"

#include <cctype>
#include <cstdio>

#include "Engines/Torrent/PeerStatisticsReport.h"
#include "Stats/GeneralStats.h"
#include "Stats/TransferCounters.h"

namespace stats {
namespace {

bool IsLauncherId(const std::array<std::uint8_t, 20>& id) {
  return std::toupper(id[1]) == 'Z' && std::toupper(id[2]) == 'M';
}

// The lowest set bit wins: 0x6, DHT and peer exchange together, gives DHT. Bits above 0x8 alone
// give none.
std::int32_t ProviderOf(std::uint32_t sourceBits) {
  if (sourceBits & 0x1) return PEER_PROVIDER_TRACKER;
  if (sourceBits & 0x2) return PEER_PROVIDER_DHT;
  if (sourceBits & 0x4) return PEER_PROVIDER_PEER_EXCHANGE;
  if (sourceBits & 0x8) return PEER_PROVIDER_LSD;
  return PEER_PROVIDER_NONE;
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
    // Two digits and the closing zero fill the three characters.
    std::snprintf(digits, sizeof digits, "%02x", peer.webSeed ? 0u : static_cast<unsigned>(byte));
    key += digits;
  }
  return key + "/" + peer.endpoint;
}

void ClassifyPeer(PeerTransferRecord& record, const PeerIdentity& peer) {
  std::array<std::uint8_t, 20> id{};
  if (!peer.webSeed) id = peer.peerId;
  // The order matters: a web seed's id was left all zero above, so it fails this test and is
  // caught by the zero first byte next.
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
  // Reads the type set just above, so it must come after the branches.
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
  // Records made after the swap start from zero. References obtained earlier now point into the
  // map being returned, so none may be kept beyond the lock.
  all.swap(records_);
  return all;
}

void ReportPeerStatistics(PeerStatisticsReport& report, std::uint64_t sessionUptimeSeconds) {
  report.AddPeerTransfers(PeerTransferTable::Instance().TakeAll(), sessionUptimeSeconds);
}

}  // namespace stats
