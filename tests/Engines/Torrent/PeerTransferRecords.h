#pragma once
// A peer's figures as the torrent session's table keeps them, for tests that
// hand such a table on or compare one with what was counted.

#include <cstdint>

#include "Engines/Torrent/PeerTransferTable.h"

namespace stats::testing {

inline PeerTransferRecord PeerFigures(std::int32_t type, std::int32_t provider, std::int32_t kind,
                                      std::int64_t payload, std::int64_t total, std::uint64_t failed) {
  PeerTransferRecord record;
  record.peerType = type;
  record.provider = provider;
  record.sourceKind = kind;
  record.payloadBytes = payload;
  record.totalBytes = total;
  record.failedPieces = failed;
  return record;
}

}  // namespace stats::testing
