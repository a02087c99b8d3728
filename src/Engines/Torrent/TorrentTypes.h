#pragma once
// The values that cross the torrent session's door: what a caller hands in
// to add a torrent, and what it gets back (status, session figures, events).
// They are our own copies; nothing of the torrent library leaks through.

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Text/String.h"

namespace zm::ptp {

// What AddTorrent answers when it could not add the torrent, and the torrent
// id of events that belong to no torrent of ours.
constexpr std::int32_t kNoTorrent = -1;

struct TorrentAddParams {
  // Path of the .torrent file.
  String torrentFile;
  // Full path that the torrent's single file gets on disk; its folder must
  // exist.
  String targetFile;
  // Torrent name; empty takes the name of the torrent's first file.
  String name;
  // Web seed URLs; empty for none.
  std::vector<String> webSeeds;
  // Entries per web seed URL, clamped to 1..5.
  std::int32_t connectionsPerSeed = 1;
};

// The torrent states; the numbering is the one the logs and callers know.
enum TorrentState : std::int32_t {
  TORRENT_QUEUED_FOR_CHECKING = 0,
  TORRENT_CHECKING_FILES = 1,
  TORRENT_DOWNLOADING_METADATA = 2,
  TORRENT_DOWNLOADING = 3,
  TORRENT_FINISHED = 4,
  TORRENT_SEEDING = 5,
  TORRENT_ALLOCATING = 6,
  TORRENT_CHECKING_RESUME_DATA = 7,
};

// A torrent's status. The default is what a torrent that is gone reports.
struct TorrentStatus {
  std::int32_t state = TORRENT_CHECKING_RESUME_DATA;
  bool paused = false;
  float progress = 0.0f;
  std::int32_t progressPpm = 0;
  std::int64_t totalDownload = 0;
  std::int64_t totalUpload = 0;
  std::int64_t totalPayloadDownload = 0;
  std::int64_t totalPayloadUpload = 0;
  // Bytes of the wanted pieces on disk, and of all wanted pieces.
  std::int64_t totalWantedDone = 0;
  std::int64_t totalWanted = 0;
  // Bytes per second.
  std::int32_t downloadRate = 0;
  std::int32_t uploadRate = 0;
  std::int32_t downloadPayloadRate = 0;
  std::int32_t uploadPayloadRate = 0;
  std::int32_t numPeers = 0;
  std::int32_t numSeeds = 0;
  // UTF-8, as the torrent carries it.
  std::string name;
};

// Figures of the whole session: totals since the session was made, rates in
// bytes per second.
struct SessionStatus {
  std::int64_t downloadRate = 0;
  std::int64_t uploadRate = 0;
  std::int64_t payloadDownloadRate = 0;
  std::int64_t payloadUploadRate = 0;
  std::int64_t totalDownload = 0;
  std::int64_t totalUpload = 0;
  std::int64_t totalPayloadDownload = 0;
  std::int64_t totalPayloadUpload = 0;
  std::int32_t numPeers = 0;
};

// Event categories, as bits.
enum TorrentEventCategory : std::uint32_t {
  TORRENT_EVENT_ERROR = 0x1,
  TORRENT_EVENT_PEER = 0x2,
  TORRENT_EVENT_STORAGE = 0x8,
  TORRENT_EVENT_STATUS = 0x40,
};

enum class TorrentEventType {
  TorrentFinished,
  FileRenamed,
  FileRenameFailed,
  StateChanged,
  // Also a torrent that moved no data for the stall time-out: its what is
  // "torrent_stalled" and its error ERROR_TIMEOUT, so that every consumer
  // takes the error path for it.
  FileError,
  ListenFailed,
  UrlSeed,
  Other,
};

// One event of the torrent library, copied when it was taken from the
// session.
struct TorrentEvent {
  TorrentEventType type = TorrentEventType::Other;
  // The id of the torrent it concerns; kNoTorrent for events of the session
  // and of torrents that are no longer ours.
  std::int32_t torrentId = kNoTorrent;
  // The torrent was still there and had a name when the event was taken.
  bool named = false;
  String torrentName;
  // The library's name of the event and its message.
  String what;
  String message;
  std::uint32_t category = 0;
  // System errors carry the Windows code in the system category (a full
  // disk is 112); library errors keep their own category.
  boost::system::error_code error;
  // StateChanged.
  std::int32_t state = 0;
  std::int32_t previousState = 0;
  // FileRenamed: the new name (UTF-8 decoded).
  String newName;
  // UrlSeed: the seed URL in full, query included.
  String url;
  // ListenFailed.
  std::int32_t port = 0;
};

}  // namespace zm::ptp
