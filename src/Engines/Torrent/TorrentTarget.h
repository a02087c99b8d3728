#pragma once
// Where a torrent may write. The files of a torrent are named by a .torrent
// file from the network, so its folder and every file name are checked
// before the library is allowed to create anything.

#include <string>
#include <vector>

#include "Base/Text/String.h"

namespace zm::ptp {

struct TorrentTarget {
  // UTF-8.
  std::string saveFolder;
  std::string fileName;
};

// The target's folder must exist (there is no fallback to the current
// folder), lie in the game folder when one is known, and the target's last
// component must be a plain file name. False, with a warning in the log,
// when it cannot be used.
bool ResolveTorrentTarget(const String& targetFile, TorrentTarget& target);

// Every relative path (UTF-8, as the torrent names its files under the save
// folder) passes the name validator, and nothing on its way that already
// exists on disk is a symbolic link. False, with a warning, otherwise.
bool AreTorrentFilesSafe(const std::string& saveFolder, const std::vector<std::string>& paths);

}  // namespace zm::ptp
