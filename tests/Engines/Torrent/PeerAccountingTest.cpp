/*
 * Checks how a torrent session's peers are classified and how the bytes of each connection reach a
 * shared table and then a statistics report. A fake connection supplies running byte counts and an
 * identity. One account per connection is told of the unchoke, the passed and failed pieces and
 * the disconnect, and adds what has come since its last look to the table under the peer's key. A
 * flush empties the table into the report, which the tests read back. The table is a process-wide
 * singleton, so the fixture empties it before and after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engines/Torrent/PeerStatisticsReport.h"
#include "Engines/Torrent/PeerTransferAccount.h"
#include "Engines/Torrent/PeerTransferRecords.h"
#include "Engines/Torrent/PeerTransferTable.h"
#include "Stats/GeneralStats.h"
#include "Stats/TransferCounters.h"

namespace stats {
namespace {

using testing::PeerFigures;

// The 0x41 filling ('A') comes first, so a short prefix still gives a fixed 20-byte id: "-ZM0GJ0-"
// is followed by twelve 'A's, seen as repeated 41 in the key test. The min keeps a longer prefix
// from being copied past 20 bytes.
PeerIdentity Peer(const std::string& idPrefix, bool webSeed = false, std::uint32_t sources = 0,
                  const std::string& endpoint = "10.0.0.1:6881") {
  PeerIdentity peer;
  peer.peerId.fill(0x41);
  std::memcpy(peer.peerId.data(), idPrefix.data(), std::min<std::size_t>(idPrefix.size(), 20));
  peer.webSeed = webSeed;
  peer.sourceBits = sources;
  peer.endpoint = endpoint;
  return peer;
}

// Each row gives a peer and its expected type, kind and provider. The source bits may be combined
// and the lowest one set decides: 0x1 | 0x2 gives the tracker, 0x4 | 0x8 gives peer exchange. The
// launcher's two letters match in either case.
TEST(PeerClassification, ByClientCodeAndConnection) {
  struct Case {
    PeerIdentity peer;
    std::int32_t type;
    std::int32_t kind;
    std::int32_t provider;
  };
  const Case cases[] = {
      {Peer("-ZM0GJ0-"), PEER_TYPE_LAUNCHER, SOURCE_KIND_PEER_TO_PEER, PEER_PROVIDER_NONE},
      {Peer("-zm0GJ0-", false, 0x2), PEER_TYPE_LAUNCHER, SOURCE_KIND_PEER_TO_PEER, PEER_PROVIDER_DHT},
      {Peer("-lt0D80-", false, 0x1 | 0x2), PEER_TYPE_STATIC_SEEDS, SOURCE_KIND_STATIC_SEEDS, PEER_PROVIDER_TRACKER},
      {Peer("-LT2080-", false, 0x4 | 0x8), PEER_TYPE_OTHER, SOURCE_KIND_PEER_TO_PEER, PEER_PROVIDER_PEER_EXCHANGE},
      {Peer("-qB4500-", false, 0x8), PEER_TYPE_OTHER, SOURCE_KIND_PEER_TO_PEER, PEER_PROVIDER_LSD},
      {Peer(std::string(20, '\0')), PEER_TYPE_WEB_SEEDS, SOURCE_KIND_CDN, PEER_PROVIDER_NONE},
      // A web seed's random id says nothing, whatever it spells.
      {Peer("-ZM0GJ0-", true, 0x1), PEER_TYPE_WEB_SEEDS, SOURCE_KIND_CDN, PEER_PROVIDER_NONE},
  };
  for (const Case& c : cases) {
    PeerTransferRecord record;
    ClassifyPeer(record, c.peer);
    EXPECT_EQ(c.type, record.peerType) << MakePeerKey(c.peer);
    EXPECT_EQ(c.kind, record.sourceKind) << MakePeerKey(c.peer);
    EXPECT_EQ(c.provider, record.provider) << MakePeerKey(c.peer);
  }
}

// A key is the id as 40 hex digits, a slash and the endpoint. For a web seed zeros take the id's
// place, so two connections to one endpoint share a record although their ids differ.
TEST(PeerClassification, KeysOfWebSeedsIgnoreTheirIds) {
  EXPECT_EQ("2d5a4d30474a302d414141414141414141414141/10.0.0.1:6881", MakePeerKey(Peer("-ZM0GJ0-")));
  EXPECT_EQ(std::string(40, '0') + "/127.0.0.1:80", MakePeerKey(Peer("random-one", true, 0, "127.0.0.1:80")));
  EXPECT_EQ(MakePeerKey(Peer("random-one", true)), MakePeerKey(Peer("random-two", true)));
}

// A connection whose figures the test sets.
class FakeConnection : public PeerConnectionView {
 public:
  explicit FakeConnection(PeerIdentity peer) : peer_(std::move(peer)) {}

  // Reports running sums since the connection began, not what is new since the last call; the
  // account has to work out the difference itself.
  bool ReadFigures(std::int64_t& payload, std::int64_t& total) const override {
    payload = payload_;
    total = total_;
    return true;
  }
  bool ReadIdentity(PeerIdentity& peer) const override {
    peer = peer_;
    return true;
  }

  // Total contains the payload as well as the overhead: Receive(5000, 100) and then Receive(16384,
  // 200) leave a payload of 21384 and a total of 21684.
  void Receive(std::int64_t payload, std::int64_t overhead) {
    payload_ += payload;
    total_ += payload + overhead;
  }
  // Gives write access, so that a test can change the source bits in the middle of a connection.
  PeerIdentity& Identity() { return peer_; }

 private:
  PeerIdentity peer_;
  std::int64_t payload_ = 0;
  std::int64_t total_ = 0;
};

// Keeps what each flush hands over.
class RecordingReport : public PeerStatisticsReport {
 public:
  struct Flush {
    std::map<std::string, PeerTransferRecord> peers;
    std::uint64_t sessionUptimeSeconds;
  };

  void AddPeerTransfers(const std::map<std::string, PeerTransferRecord>& peers,
                        std::uint64_t sessionUptimeSeconds) override {
    // Copies the map, so the records stay available to the test after the table has been emptied.
    flushes.push_back({peers, sessionUptimeSeconds});
  }

  std::vector<Flush> flushes;
};

class PeerAccountingTest : public ::testing::Test {
 protected:
  void SetUp() override { PeerTransferTable::Instance().TakeAll(); }
  void TearDown() override { PeerTransferTable::Instance().TakeAll(); }

  // Reads the table without changing it. TakeAll removes the records, so they are written back
  // before returning. The lock spans both steps, since a record added in between by another thread
  // could be overwritten.
  static std::map<std::string, PeerTransferRecord> Table() {
    std::lock_guard<std::recursive_mutex> lock(PeerTransferTable::Instance().Mutex());
    auto all = PeerTransferTable::Instance().TakeAll();
    for (const auto& [key, record] : all) PeerTransferTable::Instance().Record(key) = record;
    return all;
  }
};

// There is no unchoke here, so the first passed piece has to choose the starting point. With a
// total of 1,048,576 it starts from zero and the result is 1,047,576 + 16,384 = 1,063,960; with
// 2,000,000 the first piece only sets the mark and the next 16,384 bytes count.
TEST_F(PeerAccountingTest, FirstSeenFarAlongCountsOnlyWhatFollows) {
  struct Case {
    std::int64_t before;
    std::int64_t expectedPayload;
  };
  // 1,048,576 counts from zero; 2,000,000 only from its first passed piece.
  const Case cases[] = {{1048576 - 1000, 1048576 - 1000 + 16384}, {2000000 - 1000, 16384}};
  for (const Case& c : cases) {
    // Both rows use the same peer and therefore the same key; without emptying the table the
    // second row would add to the first one's record.
    PeerTransferTable::Instance().TakeAll();
    FakeConnection connection(Peer("-lt0D80-"));
    PeerTransferAccount account;
    connection.Receive(c.before, 1000);
    account.OnPiecePass(connection);
    connection.Receive(16384, 300);
    account.OnPiecePass(connection);
    const auto table = Table();
    ASSERT_EQ(1u, table.size());
    EXPECT_EQ(c.expectedPayload, table.begin()->second.payloadBytes) << c.before;
    EXPECT_EQ(PEER_TYPE_STATIC_SEEDS, table.begin()->second.peerType);
  }
}

// Counted are 16384 bytes at the passed piece and 100 at the disconnect, together 16484, with 200
// + 10 bytes of overhead on top. The 5000 bytes before the unchoke stay out.
TEST_F(PeerAccountingTest, UnchokeStartsTheCountAndTheEndAddsTheRest) {
  FakeConnection connection(Peer("-ZM0GJ0-"));
  PeerTransferAccount account;
  connection.Receive(5000, 100);  // before the unchoke: never counted
  account.OnUnchoke(connection);
  // The unchoke alone already creates the record, with nothing counted yet.
  EXPECT_EQ(0, Table().begin()->second.payloadBytes);
  connection.Receive(16384, 200);
  account.OnPiecePass(connection);
  connection.Receive(100, 10);
  // Takes no connection, so the account must rely on what it kept from the unchoke.
  account.OnPieceFailed();
  account.OnPieceFailed();
  account.OnDisconnect(connection);
  // A repeated disconnect must add neither the bytes nor the failed pieces again.
  account.OnDisconnect(connection);
  const PeerTransferRecord record = Table().begin()->second;
  EXPECT_EQ(16484, record.payloadBytes);
  EXPECT_EQ(16484 + 210, record.totalBytes);
  EXPECT_EQ(2u, record.failedPieces);
  EXPECT_EQ(PEER_TYPE_LAUNCHER, record.peerType);
}

// At the unchoke no source bit is set. The bit that appears later must reach the record with the
// next passed piece, so the classification cannot be fixed once at the start.
TEST_F(PeerAccountingTest, ClassificationFollowsThePeerAtEachPiece) {
  FakeConnection connection(Peer("-ZM0GJ0-", false, 0));
  PeerTransferAccount account;
  account.OnUnchoke(connection);
  connection.Identity().sourceBits = 0x4;
  connection.Receive(16384, 0);
  account.OnPiecePass(connection);
  EXPECT_EQ(PEER_PROVIDER_PEER_EXCHANGE, Table().begin()->second.provider);
}

TEST_F(PeerAccountingTest, FlushHandsEveryPeerToTheReport) {
  // Three peers with 2, 0 and 5 failed pieces, one of them a web seed; then
  // bytes that a connection gets after the flush land in a new record.
  struct Feed {
    PeerIdentity peer;
    std::int64_t payload;
    int failed;
  };
  const Feed feeds[] = {
      {Peer("-ZM0GJ0-", false, 0x1, "10.0.0.1:1"), 1000, 2},
      {Peer("x", true, 0, "10.0.0.2:80"), 3000, 0},
      {Peer("-lt0D80-", false, 0x2, "10.0.0.3:3"), 5000, 5},
  };
  std::vector<std::unique_ptr<FakeConnection>> connections;
  std::vector<std::unique_ptr<PeerTransferAccount>> accounts;
  for (const Feed& feed : feeds) {
    connections.push_back(std::make_unique<FakeConnection>(feed.peer));
    accounts.push_back(std::make_unique<PeerTransferAccount>());
    // Must come before Receive, as bytes that arrive ahead of the unchoke are not counted.
    accounts.back()->OnUnchoke(*connections.back());
    connections.back()->Receive(feed.payload, 100);
    for (int i = 0; i < feed.failed; ++i) accounts.back()->OnPieceFailed();
    // No piece passes in this loop, so it is the disconnect that brings the payload into the
    // table.
    accounts.back()->OnDisconnect(*connections.back());
  }
  RecordingReport report;
  ReportPeerStatistics(report, 42);

  ASSERT_EQ(1u, report.flushes.size());
  EXPECT_EQ(42u, report.flushes[0].sessionUptimeSeconds);
  const std::map<std::string, PeerTransferRecord> expected = {
      {MakePeerKey(feeds[0].peer),
       PeerFigures(PEER_TYPE_LAUNCHER, PEER_PROVIDER_TRACKER, SOURCE_KIND_PEER_TO_PEER, 1000, 1100, 2)},
      {MakePeerKey(feeds[1].peer),
       PeerFigures(PEER_TYPE_WEB_SEEDS, PEER_PROVIDER_NONE, SOURCE_KIND_CDN, 3000, 3100, 0)},
      {MakePeerKey(feeds[2].peer),
       PeerFigures(PEER_TYPE_STATIC_SEEDS, PEER_PROVIDER_DHT, SOURCE_KIND_STATIC_SEEDS, 5000, 5100, 5)},
  };
  EXPECT_EQ(expected, report.flushes[0].peers);
  // The flush moves the records out instead of copying them; otherwise the next flush would report
  // the same bytes twice.
  EXPECT_TRUE(Table().empty());

  // A connection still open at the flush ends later: its bytes go to an
  // unclassified record, which the next flush hands over as it is.
  FakeConnection late(Peer("-ZM0GJ0-", false, 0x1, "10.0.0.9:9"));
  PeerTransferAccount lateAccount;
  lateAccount.OnUnchoke(late);
  // This second flush takes away the record made by the unchoke, and its classification with it.
  // The disconnect below adds its 700 bytes under the same key to a fresh record.
  ReportPeerStatistics(report, 0);
  late.Receive(700, 0);
  lateAccount.OnDisconnect(late);
  const auto table = Table();
  ASSERT_EQ(1u, table.size());
  EXPECT_EQ(SOURCE_KIND_UNCLASSIFIED, table.begin()->second.sourceKind);
  ReportPeerStatistics(report, 0);
  // Index 0 is the flush of the three feeds, 1 the one that took the late peer's first record, and
  // 2 the one with its 700 bytes.
  ASSERT_EQ(3u, report.flushes.size());
  EXPECT_EQ(table, report.flushes[2].peers);
  EXPECT_EQ(700, report.flushes[2].peers.begin()->second.payloadBytes);
  EXPECT_EQ(PEER_TYPE_UNCLASSIFIED, report.flushes[2].peers.begin()->second.peerType);
}

// The report is called even with no peers, since the uptime has to arrive in any case.
TEST_F(PeerAccountingTest, AnEmptyFlushStillHandsOverTheUptime) {
  RecordingReport report;
  ReportPeerStatistics(report, 17);
  ASSERT_EQ(1u, report.flushes.size());
  EXPECT_EQ(17u, report.flushes[0].sessionUptimeSeconds);
  EXPECT_TRUE(report.flushes[0].peers.empty());
}

}  // namespace
}  // namespace stats
