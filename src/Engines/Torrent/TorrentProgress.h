#pragma once
// The progress a caller shows for a torrent: nothing while its files are
// being checked, and a little more than nothing as soon as any part of it is
// there, even when the library rounds that down to 0.

#include "Engines/Torrent/TorrentTypes.h"

namespace zm::ptp {

// 0 to 1.
float ProgressOf(const TorrentStatus& status);

}  // namespace zm::ptp
