#pragma once
// The accounting of one peer connection: adds what the connection downloads
// to the peer's record of the transfer table as its pieces pass, and the
// rest when the connection ends. The library calls it on its network thread,
// one connection per object, so the object itself needs no lock.

#include <cstdint>
#include <string>

#include "Engines/Torrent/PeerTransferTable.h"

namespace stats {

// What the accounting reads of a connection.
class PeerConnectionView {
 public:
  virtual ~PeerConnectionView() = default;
  // Bytes downloaded from the peer so far: payload, and payload with
  // protocol and IP overhead. False when the connection is gone.
  virtual bool ReadFigures(std::int64_t& payload, std::int64_t& total) const = 0;
  virtual bool ReadIdentity(PeerIdentity& peer) const = 0;
};

class PeerTransferAccount {
 public:
  // A connection already this far along when first seen counts only what
  // comes after.
  static constexpr std::int64_t kFirstSeenLimit = 0x1000ff;

  // Accounting starts at the first unchoke; nothing is counted yet.
  void OnUnchoke(const PeerConnectionView& connection);
  void OnPiecePass(const PeerConnectionView& connection);
  void OnPieceFailed() { ++failedPieces_; }
  // The final figures, once; later calls do nothing.
  void OnDisconnect(const PeerConnectionView& connection);

  bool IsStarted() const { return started_; }
  const std::string& Key() const { return key_; }

 private:
  void pvt_ResolveKey(const PeerConnectionView& connection);

  std::int64_t startPayload_ = 0;
  std::int64_t startTotal_ = 0;
  std::uint64_t failedPieces_ = 0;
  bool started_ = false;
  bool closed_ = false;
  std::string key_;
};

}  // namespace stats
