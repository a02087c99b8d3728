#pragma once
// One file of a part's integrity list: where it belongs in the game folder,
// where its downloads lie in the update folder, and where the repository
// offers it and its torrent file.

#include <cstdint>
#include <optional>

#include "Base/Text/String.h"

// Where one integrity list lies: its URL prefix and the request that asks
// for it (none yet: 0xFFFFFFFF).
struct IntegrityListSource {
  static constexpr std::uint32_t kNoRequest = 0xFFFFFFFFu;

  explicit IntegrityListSource(zm::String listPrefix = zm::String()) : prefix(std::move(listPrefix)) {}

  zm::String prefix;
  std::uint32_t requestId = kNoRequest;
};

class IntegrityFileRecord {
 public:
  enum State : std::int32_t {
    STATE_NONE = 0,
    LISTED = 1,
    CHECKING = 2,
    NEEDS_DOWNLOAD = 3,
    HEAD_QUEUED = 4,
    HEAD_SENT = 5,
    TORRENT_FILE_QUEUED = 6,
    TORRENT_FILE_SENT = 7,
    TORRENT_FILE_READY = 8,
    PTP_ADDED = 9,
    PTP_DONE = 10,
    HTTP_QUEUED = 11,
    HTTP_SENT = 12,
    VALID = 13,
  };

  // The game folder: every name of the list lies below it.
  static zm::String GetGameRoot();

  // > File="<name>, unique name ="<unique>" , expected: size=<size>, crc=<checksum>
  zm::String Describe() const;

  // listSource + "/" + (listedFolder + "/" when there is one) + name;
  // nothing else of the name or folder changes.
  zm::String GetFileUrl() const;
  zm::String GetTorrentUrl() const;

  // folder/name as a name under the game folder; none when the list's
  // folder or name would lead out of it (then no path below is used).
  std::optional<zm::String> GetGameRelativePath() const;
  // The game folder, and the folder when there is one.
  zm::String GetGameFolder() const;
  zm::String GetGamePath() const;
  // The download in the update folder, under the unique name.
  zm::String GetUpdatePath() const;
  zm::String GetPartialPath() const;
  zm::String GetTorrentPath() const;
  // The download's path below the game root (the update folder lies in the
  // game folder); raises zm::UsrException when it does not.
  zm::String GetUpdateRelativePath() const;

  std::uint32_t index = 0;
  std::int32_t state = STATE_NONE;
  // The file name as listed, without its folder.
  zm::String name;
  // The name of its downloads in the update folder.
  zm::String uniqueName;
  // The listed folder with native separators; empty at the top of the list.
  zm::String folder;
  // The folder exactly as the list wrote it.
  zm::String listedFolder;
  // The prefix of the list the line came from.
  zm::String listSource;
  std::uint32_t size = 0;
  std::uint32_t checksum = 0;
  // Unset until known; false when the list marks the file missing.
  std::optional<bool> available;
};
