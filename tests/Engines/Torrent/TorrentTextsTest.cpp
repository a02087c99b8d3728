/*
 * Checks the texts that describe a torrent session: names for states and connection types,
 * fixed-width columns of flag and source letters, and the full report. The small conversions are
 * tested alone first; the report test then shows them together in one exact string. The session is
 * built from plain snapshot structs, so no torrent library has to run.
 */
#include <gtest/gtest.h>

#include "Engines/Torrent/TorrentTexts.h"

namespace zm::ptp {
namespace {

// The rows use bare numbers instead of constants, so a renumbered state would fail here. Values
// outside 0 to 7, including negative ones, give "unknown".
TEST(TorrentTexts, StateNamesKeepTheirNumbers) {
  const std::pair<std::int32_t, const wchar_t*> cases[] = {
      {0, L"queued for checking"}, {1, L"checking files"}, {2, L"downloading metadata"}, {3, L"downloading"},
      {4, L"finished"},           {5, L"seeding"},        {6, L"allocating"},           {7, L"checking_resume_data"},
      {8, L"unknown"},            {-1, L"unknown"},
  };
  for (const auto& [state, text] : cases) EXPECT_EQ(String(text), TorrentStateText(state)) << state;
}

// The flags matter as well as the type: a standard connection turns into "bittorent utp" when the
// uTP flag is set.
TEST(TorrentTexts, ConnectionTypesAreTestedByFlag) {
  struct Case {
    std::uint32_t type;
    std::uint32_t flags;
    const wchar_t* text;
  };
  const Case cases[] = {
      {PEER_CONNECTION_BITTORRENT, 0, L"standard bittorent"},
      {PEER_CONNECTION_BITTORRENT, PEER_UTP_SOCKET, L"bittorent utp"},
      {PEER_CONNECTION_WEB_SEED, 0, L"web seed"},
      {PEER_CONNECTION_HTTP_SEED, 0, L"http seed"},
      {0, 0, L"unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(String(c.text), ConnectionTypeText(c.type, c.flags)) << c.type;
}

// The text has 13 fixed places. Most show a dot when their flag is off, but two always show a
// letter: l or r for who opened the connection, and U or D at the end. For reading and writing, a
// capital means waiting for the network and a small letter waiting for the rate limit.
TEST(TorrentTexts, PeerFlagsGiveOneCharacterEach) {
  struct Case {
    std::uint32_t flags;
    std::uint32_t read;
    std::uint32_t write;
    const wchar_t* text;
  };
  const Case cases[] = {
      {0, 0, 0, L".....r......D"},
      {PEER_INTERESTING | PEER_CHOKED | PEER_REMOTE_INTERESTED | PEER_REMOTE_CHOKED | PEER_SUPPORTS_EXTENSIONS |
           PEER_LOCAL_CONNECTION | PEER_SEED | PEER_ON_PAROLE | PEER_OPTIMISTIC_UNCHOKE | PEER_SNUBBED |
           PEER_UPLOAD_ONLY,
       PEER_BANDWIDTH_NETWORK, PEER_BANDWIDTH_NETWORK, L"ICicelspORWSU"},
      {PEER_SEED, PEER_BANDWIDTH_LIMIT, PEER_BANDWIDTH_LIMIT, L".....rs..rw.D"},
      // Idle (0x1) and disk (0x10) waits show nothing.
      {PEER_LOCAL_CONNECTION, 0x1, 0x10, L".....l......D"},
  };
  for (const Case& c : cases) {
    PeerSnapshot peer;
    peer.flags = c.flags;
    peer.readState = c.read;
    peer.writeState = c.write;
    EXPECT_EQ(String(c.text), PeerFlagsText(peer)) << c.flags;
  }
}

// Six fixed places in the order T, P, D, L, R, I, with an underscore for each source that is not
// set; 0x3F sets all six.
TEST(TorrentTexts, PeerSourcesInTheirOwnOrder) {
  const std::pair<std::uint32_t, const wchar_t*> cases[] = {
      {0, L"______"},
      {0x3F, L"TPDLRI"},
      {PEER_SOURCE_DHT, L"__D___"},
      {PEER_SOURCE_PEX | PEER_SOURCE_INCOMING, L"_P___I"},
  };
  for (const auto& [source, text] : cases) EXPECT_EQ(String(text), PeerSourceText(source)) << source;
}

// A null session is a normal input and stands for a stopped one.
TEST(TorrentTexts, StoppedSession) { EXPECT_EQ(String(L"Torrent is stopped\r\n"), SessionInfoText(nullptr)); }

// The first torrent has no peers and so gets no "Peers:" table; the second shows one.
TEST(TorrentTexts, SessionWithATorrentAndItsPeers) {
  SessionSnapshot session;
  session.port = 6881;
  session.status.numPeers = 2;
  session.status.downloadRate = 2048;
  session.status.totalDownload = 3 * 1048576;
  TorrentSnapshot quiet;
  quiet.name = "idle";
  quiet.state = TORRENT_SEEDING;
  TorrentSnapshot busy;
  busy.name = "vol.7z.001";
  busy.state = TORRENT_DOWNLOADING;
  busy.downloadRate = 1024;
  busy.totalDownload = 1048576;
  PeerSnapshot peer;
  peer.downSpeed = 1024;
  peer.totalDownload = 512;
  peer.flags = PEER_INTERESTING | PEER_LOCAL_CONNECTION;
  peer.source = PEER_SOURCE_TRACKER;
  peer.connectionType = PEER_CONNECTION_WEB_SEED;
  peer.address = "127.0.0.1";
  busy.peers.push_back(peer);
  session.torrents = {quiet, busy};

  // Each table sets its own column widths: the widest cell, heading included, plus two spaces.
  // "vol.7z.001" makes the name column 12 wide, while "idle" leaves it at 6. Amounts are divided
  // by 1024 and start at KB, so 512 bytes read 0.50KB and 1048576 bytes 1.00MB.
  const String expected =
      L"Torrent information:\r\n"
      L"State    Port  Connections  Download rate  Downloaded  Upload rate  Uploaded  \r\n"
      L"running  6881  2            2.00KB/s       3.00MB      0.00KB/s     0.00KB    \r\n"
      L"Name  State    Download rate  Downloaded  \r\n"
      L"idle  seeding  0.00KB/s       0.00KB      \r\n"
      L"Name        State        Download rate  Downloaded  \r\n"
      L"vol.7z.001  downloading  1.00KB/s       1.00MB      \r\n"
      L"Peers:\r\n"
      L"Download rate  Downloaded  Upload rate  Uploaded  Source  Flags          Connection type  IP         \r\n"
      L"1.00KB/s       0.50KB      0.00KB/s     0.00KB    T_____  I....l......D  web seed         127.0.0.1  \r\n";
  EXPECT_EQ(expected, SessionInfoText(&session));
}

// The two UTF-8 bytes of one letter become two wide characters. Each byte has to be widened as
// unsigned, since 0xC3 is negative where char is signed and would turn into a different character.
TEST(TorrentTexts, NamesAreWidenedByteByByte) {
  TorrentSnapshot torrent;
  torrent.name = "\xC3\xA9";
  const String text = TorrentInfoText(torrent);
  EXPECT_NE(String::npos, text.find(String(L"\u00C3\u00A9")));
}

}  // namespace
}  // namespace zm::ptp
