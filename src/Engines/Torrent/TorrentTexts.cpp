/*
 * Builds the log texts of the torrent session from snapshots, without touching the session itself.
 * The session text holds its own table followed by the text of each torrent, which in turn holds a
 * table of its peers. Small helpers turn numbers and flag bits into the cells: sizes, rates, state
 * names and strings with one letter per flag.
 */
#include "Engines/Torrent/TorrentTexts.h"

#include <algorithm>
#include <limits>

#include "Base/Text/TextTable.h"
#include "Content/Config/ConfigTexts.h"

namespace zm::ptp {
namespace {

// The size texts take 32 bits; larger figures show as the largest.
String Size(std::int64_t bytes, const wchar_t* suffix = nullptr) {
  // A negative count shows as 0, and 5368709120 bytes show as 4294967295. The clamp runs in 64
  // bits, before the cast could wrap the value.
  const auto clamped = std::clamp<std::int64_t>(bytes, 0, std::numeric_limits<std::uint32_t>::max());
  return utils::FormatSize(static_cast<std::uint32_t>(clamped), suffix);
}

String Rate(std::int64_t bytesPerSecond) { return Size(bytesPerSecond, L"/s"); }

// Byte by byte, as the log always showed torrent names.
String Widen(const std::string& bytes) {
  String text;
  // The step through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
  // signed. A two-byte UTF-8 letter shows as two characters.
  for (const char byte : bytes) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
  return text;
}

wchar_t Mark(bool set, wchar_t yes, wchar_t no = L'.') { return set ? yes : no; }

// The network wins when both bits are set: 0x6 gives the network letter.
wchar_t BandwidthMark(std::uint32_t state, wchar_t limit, wchar_t network) {
  if (state & PEER_BANDWIDTH_NETWORK) return network;
  if (state & PEER_BANDWIDTH_LIMIT) return limit;
  return L'.';
}

}  // namespace

String TorrentStateText(std::int32_t state) {
  switch (state) {
    case TORRENT_QUEUED_FOR_CHECKING: return L"queued for checking";
    case TORRENT_CHECKING_FILES: return L"checking files";
    case TORRENT_DOWNLOADING_METADATA: return L"downloading metadata";
    case TORRENT_DOWNLOADING: return L"downloading";
    case TORRENT_FINISHED: return L"finished";
    case TORRENT_SEEDING: return L"seeding";
    case TORRENT_ALLOCATING: return L"allocating";
    case TORRENT_CHECKING_RESUME_DATA: return L"checking_resume_data";
    default: return L"unknown";
  }
}

// The kinds are tested in a fixed order, and the uTP bit, which sits in the peer flags and not in
// the connection type, counts only for BitTorrent connections.
String ConnectionTypeText(std::uint32_t connectionType, std::uint32_t flags) {
  if (connectionType & PEER_CONNECTION_WEB_SEED) return L"web seed";
  if (connectionType & PEER_CONNECTION_HTTP_SEED) return L"http seed";
  if (connectionType & PEER_CONNECTION_BITTORRENT)
    return (flags & PEER_UTP_SOCKET) ? L"bittorent utp" : L"standard bittorent";
  return L"unknown";
}

// Each flag keeps its place, so the place tells equal letters apart: "r" is a remote peer in the
// sixth and limited reading in the tenth. Flags 0x403 with both bandwidth states 0 give
// "IC...rs.....D".
String PeerFlagsText(const PeerSnapshot& peer) {
  const std::uint32_t f = peer.flags;
  String text;
  text.push_back(Mark(f & PEER_INTERESTING, L'I'));
  text.push_back(Mark(f & PEER_CHOKED, L'C'));
  text.push_back(Mark(f & PEER_REMOTE_INTERESTED, L'i'));
  text.push_back(Mark(f & PEER_REMOTE_CHOKED, L'c'));
  text.push_back(Mark(f & PEER_SUPPORTS_EXTENSIONS, L'e'));
  text.push_back(Mark(f & PEER_LOCAL_CONNECTION, L'l', L'r'));
  text.push_back(Mark(f & PEER_SEED, L's'));
  text.push_back(Mark(f & PEER_ON_PAROLE, L'p'));
  text.push_back(Mark(f & PEER_OPTIMISTIC_UNCHOKE, L'O'));
  text.push_back(BandwidthMark(peer.readState, L'r', L'R'));
  text.push_back(BandwidthMark(peer.writeState, L'w', L'W'));
  text.push_back(Mark(f & PEER_SNUBBED, L'S'));
  text.push_back(Mark(f & PEER_UPLOAD_ONLY, L'U', L'D'));
  return text;
}

// The letters do not follow the bit order: peer exchange (0x4) stands before DHT (0x2). Source 0x5
// gives "TP____".
String PeerSourceText(std::uint32_t source) {
  String text;
  text.push_back(Mark(source & PEER_SOURCE_TRACKER, L'T', L'_'));
  text.push_back(Mark(source & PEER_SOURCE_PEX, L'P', L'_'));
  text.push_back(Mark(source & PEER_SOURCE_DHT, L'D', L'_'));
  text.push_back(Mark(source & PEER_SOURCE_LSD, L'L', L'_'));
  text.push_back(Mark(source & PEER_SOURCE_RESUME_DATA, L'R', L'_'));
  text.push_back(Mark(source & PEER_SOURCE_INCOMING, L'I', L'_'));
  return text;
}

String TorrentInfoText(const TorrentSnapshot& torrent) {
  utils::TextTable table;
  table.AddRow({L"Name", L"State", L"Download rate", L"Downloaded"});
  table.AddRow({Widen(torrent.name), TorrentStateText(torrent.state), Rate(torrent.downloadRate),
                Size(torrent.totalDownload)});
  String text = table.ToString();
  // Without peers the text ends here, so no table with only a heading is printed.
  if (torrent.peers.empty()) return text;

  utils::TextTable peers;
  peers.AddRow({L"Download rate", L"Downloaded", L"Upload rate", L"Uploaded", L"Source", L"Flags",
                L"Connection type", L"IP"});
  for (const PeerSnapshot& peer : torrent.peers) {
    // The cells must keep the order of the headings above, as only their position ties them
    // together.
    peers.AddRow({Rate(peer.downSpeed), Size(peer.totalDownload), Rate(peer.upSpeed), Size(peer.totalUpload),
                  PeerSourceText(peer.source), PeerFlagsText(peer), ConnectionTypeText(peer.connectionType, peer.flags),
                  String(peer.address.c_str())});
  }
  text += L"Peers:\r\n";
  text += peers.ToString();
  return text;
}

String SessionInfoText(const SessionSnapshot* session) {
  // Null is a valid argument and stands for a session that is not running.
  if (!session) return L"Torrent is stopped\r\n";
  utils::TextTable table;
  table.AddRow({L"State", L"Port", L"Connections", L"Download rate", L"Downloaded", L"Upload rate", L"Uploaded"});
  const SessionStatus& status = session->status;
  table.AddRow({session->paused ? L"paused" : L"running", String::Format(L"%d", session->port),
                String::Format(L"%d", status.numPeers), Rate(status.downloadRate), Size(status.totalDownload),
                Rate(status.uploadRate), Size(status.totalUpload)});
  String text = L"Torrent information:\r\n";
  text += table.ToString();
  // Each torrent's text follows directly, with its own headings, in the order of the snapshot.
  for (const TorrentSnapshot& torrent : session->torrents) text += TorrentInfoText(torrent);
  return text;
}

}  // namespace zm::ptp
