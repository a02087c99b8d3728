/*
 * Drives the statistics collector through lock handling, interruption marks, stall counting and
 * time and size figures, then checks what it leaves in the general and update stats. Collector
 * calls mostly go through Collect, which runs a lambda with the collector's lock held, and time
 * passes when a test advances the fake clock. A begun stage outlives the Collect call that began
 * it, so tests begin it in one block, advance the clock and end it in a later one.
 */
#include "Stats/StatisticsCollector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "Base/Errors/Exception.h"
#include "Base/Files/SafeFileOperations.h"
#include "StatsTestFixture.h"

namespace stats::testing {
namespace {

using zm::String;

class CollectorTest : public StatsTest {
 protected:
  void SetUp() override {
    StatsTest::SetUp();
    UseChain(L"f0", 1);
  }
  // The lock handle is a temporary, so the stats lock is free again on return and the caller gets
  // a snapshot that later collector calls don't change.
  GeneralStats General() { return *statistics_->LockGeneralStats(); }
  UpdateStats Update() { return *statistics_->LockUpdateStats(); }
  // The clock moves before the report, so the collector sees afterMs as the gap since the previous
  // tick.
  void Tick(std::int64_t rate, std::uint64_t afterMs) {
    clock_.Advance(afterMs);
    Collect([&](StatisticsCollector& c) { c.OnTorrentStateTick(rate); });
  }
};

TEST_F(CollectorTest, LockOwnershipRules) {
  // Without the lock, every operation refuses to run.
  EXPECT_THROW(collector_->MarkInterrupted(), std::logic_error);
  EXPECT_THROW(collector_->OnLauncherClosed(), std::logic_error);
  EXPECT_THROW(collector_->GetProcessCode(), std::logic_error);
  EXPECT_TRUE(sent_.Events().empty());
  // The lock is not recursive: taking it again on its thread is refused
  // rather than hanging, and so is the call that takes it itself.
  Collect([](StatisticsCollector& c) {
    EXPECT_THROW(c.GetLock().lock(), std::logic_error);
    // The two getters have opposite needs: GetInstallationIdText throws in here and works below
    // without the lock, while GetProcessCode works here and threw above.
    EXPECT_THROW(c.GetInstallationIdText(), std::logic_error);
    EXPECT_EQ(c.GetProcessCode(), PROCESS_CODE_NONE);
  });
  EXPECT_EQ(collector_->GetInstallationIdText(), L"0123456789ABCDEF0123456789ABCDEF01234567");
  // The helper takes the lock and drops failures.
  bool called = false;
  ReportToCollector([&](StatisticsCollector& c) {
    called = true;
    c.OnPartUpdateStarted();
    throw std::runtime_error("dropped");
  });
  EXPECT_TRUE(called);
  // The one event comes from OnPartUpdateStarted, which ran before the throw: dropping a failure
  // does not undo what was already done.
  EXPECT_EQ(sent_.Events().size(), 1u);
}

TEST_F(CollectorTest, MarkInterruptedByStageAndProcessCode) {
  Collect([](StatisticsCollector& c) { c.MarkInterrupted(); });
  EXPECT_FALSE(General().downloadInterrupted || General().unpackInterrupted || General().bdiffsInterrupted);
  EXPECT_TRUE(Update().downloadRecords.empty() && Update().unpackRecords.empty() && Update().installRecords.empty());

  Collect([](StatisticsCollector& c) {
    // Timing alone is enough for the general flag, as the file retry test below shows. The preload
    // adds a process code, and one MarkInterrupted then reaches the part's download record too.
    c.BeginDownloadTiming();
    c.BeginPreloadDownload();
    c.MarkInterrupted();
  });
  EXPECT_TRUE(General().downloadInterrupted);
  EXPECT_TRUE(Update().downloadRecords.at("client").interrupted);

  Collect([](StatisticsCollector& c) {
    c.BeginPatchUnpack(L"p.zmpkg");
    c.pvt_MarkPartInterrupted(PROCESS_CODE_UNPACK);
    c.MarkInterrupted();
  });
  EXPECT_TRUE(General().unpackInterrupted);
  EXPECT_TRUE(Update().unpackRecords.at("client").interrupted);

  Collect([](StatisticsCollector& c) {
    c.BeginInstallTiming();
    c.pvt_MarkPartInterrupted(PROCESS_CODE_INSTALL);
    c.pvt_MarkPartInterrupted(9);
  });
  EXPECT_TRUE(Update().installRecords.at("client").interrupted);
  // Install timing is still open from the block above, and for that stage the general flag is
  // bdiffsInterrupted.
  Collect([](StatisticsCollector& c) { c.MarkInterrupted(); });
  EXPECT_TRUE(General().bdiffsInterrupted);
}

// A failing file operation retried while the collector's lock is held, on
// the same thread or on another one, neither hangs nor loses the mark.
TEST_F(CollectorTest, FileOperationRetriesUnderTheLockDoNotDeadlock) {
  // The lambda below captures nothing, so the counter needs static storage; it is atomic because
  // some retries run on another thread. The calls that see 0 and 1 throw and the third succeeds.
  // Without a reset to 0 the next operation would succeed at once and make no mark.
  static std::atomic<int> failures{0};
  const zm::utils::TwoPathOperation failTwice = [](const wchar_t*, const wchar_t*, zm::utils::SysFileOperationCallback,
                                                   void*) -> bool {
    if (failures.fetch_add(1) < 2) throw zm::SysException(5u, ZM_HERE);
    return true;
  };
  Collect([](StatisticsCollector& c) { c.BeginDownloadTiming(); });

  failures = 0;
  Collect([&](StatisticsCollector&) { EXPECT_TRUE(zm::utils::FileOpRetry(L"a", L"b", failTwice, L"test:")); });
  EXPECT_TRUE(General().downloadInterrupted);

  statistics_->LockGeneralStats()->downloadInterrupted = false;
  failures = 0;
  {
    // The other thread is joined while this one holds the lock. If the retry waited for the lock,
    // the join would never return, so the mark has to be handed over instead.
    std::lock_guard<CollectorLock> held(collector_->GetLock());
    std::thread other([&] { EXPECT_TRUE(zm::utils::FileOpRetry(L"a", L"b", failTwice, L"test:")); });
    other.join();
    // Left for the holder, who applies it when letting go.
    EXPECT_FALSE(General().downloadInterrupted);
  }
  EXPECT_TRUE(General().downloadInterrupted);

  // Without anyone holding the lock the mark is made at once.
  statistics_->LockGeneralStats()->downloadInterrupted = false;
  failures = 0;
  std::thread free([&] { EXPECT_TRUE(zm::utils::FileOpRetry(L"a", L"b", failTwice, L"test:")); });
  free.join();
  EXPECT_TRUE(General().downloadInterrupted);
}

TEST_F(CollectorTest, StallAccounting) {
  // Outside the download stage nothing counts.
  for (int i = 0; i < 400; ++i) Tick(0, 1000);
  EXPECT_FALSE(General().downloadInterrupted);

  Collect([](StatisticsCollector& c) {
    c.BeginDownloadTiming();
    c.BeginPreloadDownload();
  });
  Tick(0, 0);  // starts the stall stopwatch
  for (int i = 0; i < 299; ++i) Tick(0, 1000);
  EXPECT_FALSE(General().downloadInterrupted);
  // Slices under a second add nothing.
  for (int i = 0; i < 50; ++i) Tick(1, 900);
  EXPECT_FALSE(General().downloadInterrupted);
  // Rate 1 is still a stall. The fifty 900 ms ticks took 45 seconds and added nothing, so the
  // count stands at 299 and this slice brings the 300th second, which sets the mark.
  Tick(1, 1050);
  EXPECT_TRUE(General().downloadInterrupted);
  EXPECT_TRUE(Update().downloadRecords.at("client").interrupted);

  // Counting starts again: traffic of exactly 2 bytes per second, or a gap
  // of 3 seconds, discards what was counted.
  statistics_->LockGeneralStats()->downloadInterrupted = false;
  Tick(0, 0);
  for (int i = 0; i < 200; ++i) Tick(0, 1000);
  // Throws away the 200 seconds counted so far; the next Tick(0, 0) starts the stopwatch anew.
  Tick(2, 0);
  Tick(0, 0);
  for (int i = 0; i < 200; ++i) Tick(0, 1000);
  // The gap alone discards the count, although the rate is 0. Had either run of 200 survived, the
  // 299 ticks that follow would pass 300 too early.
  Tick(0, 3000);
  Tick(0, 0);
  for (int i = 0; i < 299; ++i) Tick(0, 1000);
  EXPECT_FALSE(General().downloadInterrupted);
  Tick(0, 2999);
  EXPECT_TRUE(General().downloadInterrupted);
}

TEST_F(CollectorTest, DownloadFigures) {
  Collect([](StatisticsCollector& c) { c.BeginDownloadTiming(); });
  // Times are whole seconds, rounded down: 4500 ms becomes downloadTime 4, and the average speed
  // is 5000 / 4 = 1250.
  clock_.Advance(4500);
  // The first number is what was fetched, the second the full size: a, with 1000 of 1024, is
  // incomplete. c fetched 0 of 500 and still counts as complete.
  std::vector<PatchDownloadInfo> downloads = {
      {L"a.zmpkg", 1000, 1024, 3, L"http", L"10.0.0.1"},
      {L"b.zmpkg", 4000, 4000, 4, L"ptp", L""},
      {L"c.zmpkg", 0, 500, 1, L"ptp", L""},
  };
  statistics_->LockGeneralStats()->Patch("old.zmpkg");
  Collect([&](StatisticsCollector& c) {
    c.RecordPatchDownloads(downloads);
    c.EndDownloadTiming();
  });
  // Kept in a local because a and b are references into it; taken from General() directly, they
  // would dangle.
  GeneralStats general = General();
  const PatchEntry& a = general.patches.at("a.zmpkg");
  EXPECT_EQ(a.protocol, "http");
  EXPECT_EQ(a.serverIp, "10.0.0.1");
  EXPECT_FALSE(a.fullyDownloaded);
  EXPECT_FALSE(a.parallelDownloaded);
  EXPECT_EQ(a.patchSize, 1000u);
  EXPECT_EQ(a.downloadTime, 3u);
  const PatchEntry& b = general.patches.at("b.zmpkg");
  // The input "ptp" is stored as "p2p". Two such records, b and c, make the download parallel.
  EXPECT_EQ(b.protocol, "p2p");
  EXPECT_TRUE(b.parallelDownloaded);
  EXPECT_TRUE(b.fullyDownloaded);
  EXPECT_TRUE(general.patches.at("c.zmpkg").fullyDownloaded);
  EXPECT_FALSE(general.patches.at("old.zmpkg").fullyDownloaded);
  EXPECT_TRUE(general.downloadInterrupted);
  EXPECT_EQ(general.perPeerType[PEER_TYPE_HTTP].downloadSize, 1000u);
  EXPECT_EQ(general.perPeerType[PEER_TYPE_HTTP].peersCount, 1u);
  EXPECT_EQ(general.downloadSize, 5000u);
  EXPECT_EQ(general.downloadTime, 4u);
  EXPECT_EQ(general.downloadAverageSpeed, 1250u);

  // One peer-to-peer record is not a parallel download; an empty list still
  // marks patches that were never downloaded.
  statistics_->ResetGeneralStats();
  downloads = {{L"d.zmpkg", 10, 10, 1, L"ptp", L""}};
  Collect([&](StatisticsCollector& c) { c.RecordPatchDownloads(downloads); });
  EXPECT_FALSE(General().patches.at("d.zmpkg").parallelDownloaded);
  EXPECT_FALSE(General().downloadInterrupted);
  EXPECT_EQ(General().downloadAverageSpeed, 10u);
  statistics_->LockGeneralStats()->Patch("e.zmpkg");
  Collect([&](StatisticsCollector& c) { c.RecordPatchDownloads({}); });
  EXPECT_FALSE(General().patches.at("e.zmpkg").fullyDownloaded);
  EXPECT_TRUE(General().downloadInterrupted);
}

TEST_F(CollectorTest, UnpackInstallAndDiffTimes) {
  Collect([](StatisticsCollector& c) { c.BeginPatchUnpack(L"u.zmpkg"); });
  clock_.Advance(2500);
  Collect([](StatisticsCollector& c) {
    c.EndPatchUnpack(L"u.zmpkg");
    // Ending an install that never began must add nothing: bdiffsTime ends as 3, just the 3000 ms
    // of the install begun next.
    c.EndInstallTiming();
    c.BeginInstallTiming();
  });
  clock_.Advance(3000);
  Collect([](StatisticsCollector& c) {
    c.EndInstallTiming();
    c.BeginFileDiffTiming();
  });
  clock_.Advance(7000);
  Collect([](StatisticsCollector& c) {
    c.RecordFileDiffTime(L"C:\\game/data\\x.pak", 0);
    c.BeginFileDiffTiming();
  });
  clock_.Advance(1000);
  Collect([](StatisticsCollector& c) {
    // Entries go by the bare name after the last slash of either kind, so this replaces the 7
    // seconds of x.pak with 1.
    c.RecordFileDiffTime(L"other/x.pak", 0);
    c.BeginFileDiffTiming();
  });
  clock_.Advance(1000);
  // The nonzero second argument keeps y.pak out of the list.
  Collect([](StatisticsCollector& c) { c.RecordFileDiffTime(L"y.pak", 3); });

  const GeneralStats general = General();
  EXPECT_EQ(general.patches.at("u.zmpkg").protocol, "none");
  EXPECT_EQ(general.patches.at("u.zmpkg").patchSize, 0u);
  EXPECT_EQ(general.patches.at("u.zmpkg").unpackTime, 2u);
  EXPECT_EQ(general.unpackTime, 2u);
  EXPECT_EQ(Update().unpackRecords.at("client").seconds, 2u);
  EXPECT_EQ(general.bdiffsTime, 3u);
  ASSERT_EQ(general.bdiffPerFileTime.size(), 1u);
  EXPECT_EQ(general.bdiffPerFileTime[0].name, "x.pak");
  EXPECT_EQ(general.bdiffPerFileTime[0].time, 1);
}

TEST_F(CollectorTest, VersionsLanguageAndFlags) {
  Collect([](StatisticsCollector& c) { c.SetVersionsAndLanguage(L"de", L"", L""); });
  EXPECT_EQ(General().versionFrom, "");
  Collect([](StatisticsCollector& c) { c.SetVersionsAndLanguage(L"en", L"1", L"2"); });
  // The versions are taken only as a pair: the empty target makes the collector ignore "5" too,
  // while the language still changes.
  Collect([](StatisticsCollector& c) { c.SetVersionsAndLanguage(L"fr", L"5", L""); });
  EXPECT_EQ(General().versionFrom, "1");
  EXPECT_EQ(General().versionTo, "2");
  EXPECT_EQ(General().language, "fr");

  Collect([](StatisticsCollector& c) { c.UpdateSpeedLimitedFlag(); });
  EXPECT_FALSE(General().downloadSpeedLimited);
  Config()->settings.SetDownloadingSpeedLimit(2048);
  Collect([](StatisticsCollector& c) { c.UpdateSpeedLimitedFlag(); });
  // The flag stays set once a limit was seen; lifting the limit does not clear it.
  Config()->settings.SetDownloadingSpeedLimit(0);
  Collect([](StatisticsCollector& c) { c.UpdateSpeedLimitedFlag(); });
  EXPECT_TRUE(General().downloadSpeedLimited);

  Collect([](StatisticsCollector& c) {
    c.SetManualIntegrityLaunch();
    c.AddIntegrityCheckedFile(100);
    // With the 100 this makes 4294967395, more than 32 bits hold, so the sum must be kept in 64.
    c.AddIntegrityCheckedFile(0xFFFFFFFFu);
    c.SetUploadSize(77);
  });
  EXPECT_TRUE(Update().manualIntegrity);
  EXPECT_EQ(General().filesCountIc, 2u);
  EXPECT_EQ(General().filesSizeIc, 100ull + 0xFFFFFFFFull);
  EXPECT_EQ(General().uploadSize, 77u);
  Collect([](StatisticsCollector& c) { c.ClearManualIntegrityLaunch(); });
  EXPECT_FALSE(Update().manualIntegrity);
}

TEST_F(CollectorTest, StartVersionsAndPreload) {
  Config()->SetPartVersion(L"client", L"2.5");
  Collect([](StatisticsCollector& c) { c.OnUpdateActivityCreated(); });
  const auto first = Update().startVersions;
  EXPECT_EQ(first.at("client"), "2.5");
  EXPECT_EQ(first.at("launcher"), "unknown");
  EXPECT_EQ(first.size(), Config()->GetContent().GetParts().size());
  // A second activity must not overwrite the start versions, or the version the update began from
  // would be lost.
  Config()->SetPartVersion(L"client", L"3.0");
  Collect([](StatisticsCollector& c) { c.OnUpdateActivityCreated(); });
  EXPECT_EQ(Update().startVersions.at("client"), "2.5");

  // Leftovers of an earlier attempt: the interrupted mark survives the new preload but the 5 bytes
  // do not, so the amount ends as 10, not 15.
  statistics_->LockUpdateStats()->downloadRecords["client"].interrupted = true;
  statistics_->LockUpdateStats()->downloadRecords["client"].amountOfData = 5;
  Collect([](StatisticsCollector& c) {
    c.BeginPreloadDownload();
    EXPECT_EQ(c.GetProcessCode(), PROCESS_CODE_PRE_DOWNLOAD);
    c.AddPartDownloadedBytes({L"p", 10, 10, 1, L"http", L""});
    TransferCounters counters;
    counters.time = 4;
    c.MergePartTransferCounters(counters);
  });
  EXPECT_TRUE(Update().downloadRecords.at("client").interrupted);
  EXPECT_EQ(Update().downloadRecords.at("client").amountOfData, 10u);
  EXPECT_EQ(Update().downloadRecords.at("client").counters.time, 4u);
  Collect([](StatisticsCollector& c) {
    c.EndPreloadDownload();
    EXPECT_EQ(c.GetProcessCode(), PROCESS_CODE_NONE);
  });
  EXPECT_EQ(Update().downloadRecords.count("client"), 0u);
}

}  // namespace
}  // namespace stats::testing
