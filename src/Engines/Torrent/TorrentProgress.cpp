/*
 * Turns a torrent's status into the shown fraction; the checking states come first and hide any
 * reported progress.
 */
#include "Engines/Torrent/TorrentProgress.h"

namespace zm::ptp {

float ProgressOf(const TorrentStatus& status) {
  if (status.state == TORRENT_QUEUED_FOR_CHECKING || status.state == TORRENT_CHECKING_FILES) return 0.0f;
  if (status.progress == 0.0f && status.progressPpm != 0) return 0.00001f;
  return status.progress;
}

}  // namespace zm::ptp
