#pragma once
// From whom a BitTorrent download really came: one process-wide table of
// transfer figures keyed by peer, filled by the accounting of every peer
// connection and emptied into a statistics report when a transfer has
// finished all its torrents.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace stats {

class PeerStatisticsReport;

// Record values before a peer is classified.
constexpr std::int32_t PEER_TYPE_UNCLASSIFIED = 5;
constexpr std::int32_t PEER_PROVIDER_UNCLASSIFIED = 5;
constexpr std::int32_t SOURCE_KIND_UNCLASSIFIED = 3;

struct PeerTransferRecord {
  // stats::PeerType, stats::PeerProvider and stats::SourceKind.
  std::int32_t peerType = PEER_TYPE_UNCLASSIFIED;
  std::int32_t provider = PEER_PROVIDER_UNCLASSIFIED;
  std::int32_t sourceKind = SOURCE_KIND_UNCLASSIFIED;
  std::int64_t payloadBytes = 0;
  // Payload, protocol and IP overhead.
  std::int64_t totalBytes = 0;
  std::uint64_t failedPieces = 0;

  bool operator==(const PeerTransferRecord& other) const;
};

// Who a connection's peer is.
struct PeerIdentity {
  std::array<std::uint8_t, 20> peerId{};
  // A web or HTTP seed (decided by the kind of connection: their peer ids
  // are random per connection).
  bool webSeed = false;
  // Peer source bits (tracker 0x1, DHT 0x2, peer exchange 0x4, LSD 0x8).
  std::uint32_t sourceBits = 0;
  // "address:port", IPv6 addresses in brackets.
  std::string endpoint;
};

// 40 lowercase hex digits of the peer id (zeros for a web seed, so that its
// reconnections share one record), "/", the endpoint.
std::string MakePeerKey(const PeerIdentity& peer);

// Type, provider and source kind of the record from the peer.
void ClassifyPeer(PeerTransferRecord& record, const PeerIdentity& peer);

class PeerTransferTable {
 public:
  static PeerTransferTable& Instance();

  // Guards every lookup and change of the table.
  std::recursive_mutex& Mutex() { return mutex_; }
  // The record of the key, made unclassified when missing; call with the
  // mutex held.
  PeerTransferRecord& Record(const std::string& key) { return records_[key]; }
  // The whole table, which is left empty.
  std::map<std::string, PeerTransferRecord> TakeAll();

 private:
  std::recursive_mutex mutex_;
  std::map<std::string, PeerTransferRecord> records_;
};

// Empties the table into the report, with the given uptime of the torrent
// session.
void ReportPeerStatistics(PeerStatisticsReport& report, std::uint64_t sessionUptimeSeconds);

}  // namespace stats
