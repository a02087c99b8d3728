#pragma once
// The repair over BitTorrent: one torrent per distinct content among the
// files whose torrent file was fetched, each finished download copied onto
// the equal files, and at the end the downloads moved into the game folder.
// A file that cannot come this way is left for the HTTP pass (or, with
// BitTorrent only, fails the pass).

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "Base/Text/String.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityDownloads.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityRecords.h"
#include "Update/Actions/Integrity/Repair/RepairPlacement.h"
#include "Update/Actions/Integrity/Repair/RepairProgress.h"

class ActionTorrents;

namespace zm {
class Alert;
}

class TorrentRepair {
 public:
  // Seconds the bar counts while nothing has arrived.
  static constexpr std::int64_t kTimerLimit = 9999;

  // part names the torrents; records, sizes and placement outlive the pass.
  TorrentRepair(zm::String part, IntegrityRecords& records, const IntegritySizes& sizes, RepairPlacement& placement);
  ~TorrentRepair();

  // The service said the part's peer-to-peer data is private: nothing is
  // uploaded.
  void SetPrivate(bool privatePeerToPeer) { private_ = privatePeerToPeer; }

  // One step of the download; false when the pass failed, finished once no
  // torrent is left.
  bool Step(bool& finished);
  // Moves every finished download into place; false when one could not be
  // moved.
  bool MoveDownloads();
  void Reset();

 private:
  bool pvt_Start(bool& finished);
  bool pvt_AddTorrents();
  bool pvt_HandleAlert(const zm::Alert& alert);
  void pvt_OnDownloaded(std::int32_t torrentId);
  void pvt_End();

  zm::String part_;
  IntegrityRecords& records_;
  const IntegritySizes& sizes_;
  RepairPlacement& placement_;
  RepairProgress progress_{kTimerLimit};
  bool private_ = false;
  std::unique_ptr<ActionTorrents> torrents_;
  TorrentGroups groups_;
  std::deque<zm::ptp::InfoHash> queue_;
  // In flight: torrent ids to the record each was made for.
  std::map<std::uint32_t, IntegrityFileRecord*> requests_;
};
