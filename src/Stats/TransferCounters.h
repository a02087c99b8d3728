#pragma once
// What one download moved, by source kind and host: payload bytes and all
// bytes received (protocol overhead included), the seconds it took and the
// torrent pieces that failed their hash.

#include <cstdint>
#include <map>
#include <utility>

#include "Base/Text/String.h"

namespace stats {

enum SourceKind : std::int32_t {
  // Plain HTTP; the host is the CDN id.
  SOURCE_KIND_CDN = 0,
  SOURCE_KIND_STATIC_SEEDS = 1,
  SOURCE_KIND_PEER_TO_PEER = 2,
};

struct TransferCounters {
  using HostBytes = std::map<zm::String, std::uint64_t>;
  using KindBytes = std::map<SourceKind, HostBytes>;

  std::uint64_t time = 0;
  std::uint64_t torrentHashFails = 0;
  KindBytes payloadBytes;
  KindBytes totalBytes;

  void AddPayloadBytes(SourceKind kind, const zm::String& host, std::uint64_t bytes);
  void AddTotalBytes(SourceKind kind, const zm::String& host, std::uint64_t bytes);
  // Torrent peers have no host.
  void AddPayloadBytesNoHost(SourceKind kind, std::uint64_t bytes) { AddPayloadBytes(kind, zm::String(), bytes); }
  void AddTotalBytesNoHost(SourceKind kind, std::uint64_t bytes) { AddTotalBytes(kind, zm::String(), bytes); }

  void Add(const TransferCounters& other);
  // What later moved beyond earlier, never below 0 per host; an empty record
  // when later covers less time than earlier.
  static TransferCounters Difference(const TransferCounters& earlier, const TransferCounters& later);

  bool operator==(const TransferCounters& other) const;
};

// (clean, total) speed of one source kind in KiB per second, rounded down;
// both 0 when the counters cover no time.
std::pair<std::uint64_t, std::uint64_t> ComputeAverageSpeeds(const TransferCounters& counters, SourceKind kind);

}  // namespace stats
