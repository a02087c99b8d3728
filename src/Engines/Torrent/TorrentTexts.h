#pragma once
// The log texts of the torrent session: the session, each torrent and its
// peers as text tables, and the short texts of states, peer flags, peer
// sources and connection types. They work on copies of the library's
// figures, whose flag bits keep the library's numbering.

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Text/String.h"
#include "Engines/Torrent/TorrentTypes.h"

namespace zm::ptp {

// Peer flag bits.
enum PeerFlag : std::uint32_t {
  PEER_INTERESTING = 0x1,
  PEER_CHOKED = 0x2,
  PEER_REMOTE_INTERESTED = 0x4,
  PEER_REMOTE_CHOKED = 0x8,
  PEER_SUPPORTS_EXTENSIONS = 0x10,
  PEER_LOCAL_CONNECTION = 0x20,
  PEER_ON_PAROLE = 0x200,
  PEER_SEED = 0x400,
  PEER_OPTIMISTIC_UNCHOKE = 0x800,
  PEER_SNUBBED = 0x1000,
  PEER_UPLOAD_ONLY = 0x2000,
  PEER_UTP_SOCKET = 0x20000,
};

// How a peer was found.
enum PeerSource : std::uint32_t {
  PEER_SOURCE_TRACKER = 0x1,
  PEER_SOURCE_DHT = 0x2,
  PEER_SOURCE_PEX = 0x4,
  PEER_SOURCE_LSD = 0x8,
  PEER_SOURCE_RESUME_DATA = 0x10,
  PEER_SOURCE_INCOMING = 0x20,
};

enum PeerConnectionType : std::uint32_t {
  PEER_CONNECTION_BITTORRENT = 0x1,
  PEER_CONNECTION_WEB_SEED = 0x2,
  PEER_CONNECTION_HTTP_SEED = 0x4,
};

// What holds a peer's reading or writing back.
enum PeerBandwidthState : std::uint32_t {
  PEER_BANDWIDTH_LIMIT = 0x2,
  PEER_BANDWIDTH_NETWORK = 0x4,
};

struct PeerSnapshot {
  std::int32_t downSpeed = 0;
  std::int32_t upSpeed = 0;
  // Payload bytes.
  std::int64_t totalDownload = 0;
  std::int64_t totalUpload = 0;
  std::uint32_t flags = 0;
  std::uint32_t source = 0;
  std::uint32_t connectionType = 0;
  std::uint32_t readState = 0;
  std::uint32_t writeState = 0;
  // Without port.
  std::string address;
};

struct TorrentSnapshot {
  // The torrent's name as the library keeps it (UTF-8 bytes).
  std::string name;
  std::int32_t state = TORRENT_CHECKING_RESUME_DATA;
  std::int32_t downloadRate = 0;
  std::int64_t totalDownload = 0;
  std::vector<PeerSnapshot> peers;
};

struct SessionSnapshot {
  bool paused = false;
  int port = 0;
  SessionStatus status;
  std::vector<TorrentSnapshot> torrents;
};

// "downloading", "seeding" ...; "unknown" for a number without a name.
String TorrentStateText(std::int32_t state);
// "standard bittorent", "web seed", "http seed", "bittorent utp".
String ConnectionTypeText(std::uint32_t connectionType, std::uint32_t flags);
// Thirteen characters, one per flag.
String PeerFlagsText(const PeerSnapshot& peer);
// Six characters: T P D L R I, "_" for a source bit that is clear.
String PeerSourceText(std::uint32_t source);

// The torrent's table and, when it has peers, "Peers:" and their table.
String TorrentInfoText(const TorrentSnapshot& torrent);
// "Torrent information:", the session's table and every torrent's text; a
// session that does not run (null) is "Torrent is stopped".
String SessionInfoText(const SessionSnapshot* session);

}  // namespace zm::ptp
