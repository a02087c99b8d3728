/*
 * Turns the running byte counters of a connection into additions to its peer's record. The start
 * figures mark what is already accounted for: each passed piece adds the difference to them and
 * moves them up, and the disconnect adds the last difference and closes the account. The record is
 * looked up anew under the table's lock each time, because a flush may have emptied the table in
 * between.
 */
#include "Engines/Torrent/PeerTransferAccount.h"

#include <mutex>

namespace stats {

// The key is kept from here on, so later additions need no new identity to find the record.
void PeerTransferAccount::pvt_ResolveKey(const PeerConnectionView& connection) {
  PeerTransferTable& table = PeerTransferTable::Instance();
  std::lock_guard<std::recursive_mutex> lock(table.Mutex());
  PeerIdentity peer;
  connection.ReadIdentity(peer);
  key_ = MakePeerKey(peer);
  ClassifyPeer(table.Record(key_), peer);
}

void PeerTransferAccount::OnUnchoke(const PeerConnectionView& connection) {
  if (started_ || closed_) return;
  // When the figures cannot be read the account stays unstarted, and a later unchoke or piece
  // tries again.
  if (!connection.ReadFigures(startPayload_, startTotal_)) return;
  pvt_ResolveKey(connection);
  started_ = true;
}

void PeerTransferAccount::OnPiecePass(const PeerConnectionView& connection) {
  if (closed_) return;
  std::int64_t payload = 0;
  std::int64_t total = 0;
  if (!connection.ReadFigures(payload, total) || total <= 0) return;

  PeerTransferTable& table = PeerTransferTable::Instance();
  if (!started_) {
    startPayload_ = payload;
    startTotal_ = total;
    started_ = true;
    pvt_ResolveKey(connection);
    // No unchoke came first. Up to 1048831 bytes (0x1000ff) count in full; with 5000000 nothing is
    // added and the figure only becomes the starting point.
    if (total > kFirstSeenLimit) return;
    std::lock_guard<std::recursive_mutex> lock(table.Mutex());
    PeerTransferRecord& record = table.Record(key_);
    record.payloadBytes += payload;
    record.totalBytes += total;
    return;
  }

  std::lock_guard<std::recursive_mutex> lock(table.Mutex());
  PeerTransferRecord& record = table.Record(key_);
  // With a start of 1000 and 17384 now, 16384 bytes are added.
  record.payloadBytes += payload - startPayload_;
  record.totalBytes += total - startTotal_;
  // Type and provider follow what the peer says of itself now.
  PeerIdentity peer;
  if (connection.ReadIdentity(peer)) ClassifyPeer(record, peer);
  startPayload_ = payload;
  startTotal_ = total;
}

void PeerTransferAccount::OnDisconnect(const PeerConnectionView& connection) {
  if (closed_) return;
  closed_ = true;
  if (!started_) return;
  std::int64_t payload = 0;
  std::int64_t total = 0;
  if (!connection.ReadFigures(payload, total) || total <= 0 || total == startTotal_) return;
  PeerTransferTable& table = PeerTransferTable::Instance();
  std::lock_guard<std::recursive_mutex> lock(table.Mutex());
  // After a flush the record is gone; what came since goes to a new one.
  PeerTransferRecord& record = table.Record(key_);
  record.payloadBytes += payload - startPayload_;
  record.totalBytes += total - startTotal_;
  record.failedPieces += failedPieces_;
}

}  // namespace stats
