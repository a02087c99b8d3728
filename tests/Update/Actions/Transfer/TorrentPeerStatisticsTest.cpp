/*
 * Feeds peer transfer figures into TorrentPeerStatistics and checks where they land in the shared
 * statistics. Each report goes through AddPeerTransfers, which takes the peers by name together
 * with an uptime. The results are read back from two stores: the general stats, split by peer type
 * and by provider, and the client's transfer counters, split by source kind. SetUp calls
 * UseUpdatingClient before any report, and the counters are then read under "client".
 */
#include "Update/Actions/Transfer/TorrentPeerStatistics.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Engines/Torrent/PeerTransferRecords.h"
#include "Stats/GeneralStats.h"
#include "Stats/StatsTestFixture.h"
#include "Stats/TransferCounters.h"

namespace stats {
namespace {

using testing::PeerFigures;

class TorrentPeerStatisticsTest : public testing::StatsTest {
 protected:
  void SetUp() override {
    StatsTest::SetUp();
    UseUpdatingClient();
  }

  TransferCounters ClientCounters() {
    // Returns a copy, so the lock taken in this expression is gone before the caller compares; a
    // caller has to ask again to see a later report.
    return statistics_->LockUpdateStats()->downloadRecords["client"].counters;
  }

  TorrentPeerStatistics report_;
};

TEST_F(TorrentPeerStatisticsTest, PeersMergeIntoTheStatistics) {
  // Three peers with 2, 0 and 5 failed pieces, one of them a web seed.
  report_.AddPeerTransfers(
      {
          {"launcher", PeerFigures(PEER_TYPE_LAUNCHER, PEER_PROVIDER_TRACKER, SOURCE_KIND_PEER_TO_PEER, 1000, 1100, 2)},
          {"web seed", PeerFigures(PEER_TYPE_WEB_SEEDS, PEER_PROVIDER_NONE, SOURCE_KIND_CDN, 3000, 3100, 0)},
          {"static seed",
           PeerFigures(PEER_TYPE_STATIC_SEEDS, PEER_PROVIDER_DHT, SOURCE_KIND_STATIC_SEEDS, 5000, 5100, 5)},
      },
      42);

  {
    // The braces drop this accessor before ClientCounters locks the update stats.
    auto general = statistics_->LockGeneralStats();
    EXPECT_EQ(1000u, general->perPeerType[PEER_TYPE_LAUNCHER].downloadSize);
    EXPECT_EQ(3000u, general->perPeerType[PEER_TYPE_WEB_SEEDS].downloadSize);
    EXPECT_EQ(5000u, general->perPeerType[PEER_TYPE_STATIC_SEEDS].downloadSize);
    EXPECT_EQ(1u, general->perPeerType[PEER_TYPE_STATIC_SEEDS].peersCount);
    EXPECT_EQ(5000.0, general->perPeerType[PEER_TYPE_STATIC_SEEDS].rate);
    EXPECT_EQ(1000u, general->perPeerProvider[PEER_PROVIDER_TRACKER].downloadSize);
    EXPECT_EQ(3000u, general->perPeerProvider[PEER_PROVIDER_NONE].downloadSize);
    EXPECT_EQ(5000u, general->perPeerProvider[PEER_PROVIDER_DHT].downloadSize);
  }
  TransferCounters counters = ClientCounters();
  EXPECT_EQ(42u, counters.time);
  // The failed pieces of the peers add up: 2 + 0 + 5 = 7.
  EXPECT_EQ(7u, counters.torrentHashFails);
  EXPECT_EQ(3000u, counters.payloadBytes[SOURCE_KIND_CDN][zm::String()]);
  EXPECT_EQ(3100u, counters.totalBytes[SOURCE_KIND_CDN][zm::String()]);
  EXPECT_EQ(1000u, counters.payloadBytes[SOURCE_KIND_PEER_TO_PEER][zm::String()]);
  EXPECT_EQ(5000u, counters.payloadBytes[SOURCE_KIND_STATIC_SEEDS][zm::String()]);

  // An unclassified peer counts in the transfer counters only.
  report_.AddPeerTransfers({{"late", PeerFigures(PEER_TYPE_UNCLASSIFIED, PEER_PROVIDER_UNCLASSIFIED,
                                                 SOURCE_KIND_UNCLASSIFIED, 700, 700, 0)}},
                           0);
  counters = ClientCounters();
  EXPECT_EQ(700u, counters.payloadBytes[static_cast<SourceKind>(SOURCE_KIND_UNCLASSIFIED)][zm::String()]);
  // Still 1000, not 2000: a second call on the same report_ merges the new peer without adding the
  // earlier ones again.
  EXPECT_EQ(1000u, statistics_->LockGeneralStats()->perPeerType[PEER_TYPE_LAUNCHER].downloadSize);
}

TEST_F(TorrentPeerStatisticsTest, AnEmptyReportStillMergesTheUptime) {
  report_.AddPeerTransfers({}, 17);
  EXPECT_EQ(17u, ClientCounters().time);
  EXPECT_EQ(0u, ClientCounters().torrentHashFails);
}

}  // namespace
}  // namespace stats
