#include <gtest/gtest.h>

#include "Stats/GeneralStats.h"
#include "Stats/PartDownloadRecord.h"
#include "Stats/StatsCodes.h"
#include "Stats/TransferCounters.h"

namespace stats {
namespace {

TransferCounters Counters(std::uint64_t time, std::uint64_t fails,
                          std::initializer_list<std::tuple<SourceKind, const wchar_t*, std::uint64_t>> payload) {
  TransferCounters counters;
  counters.time = time;
  counters.torrentHashFails = fails;
  for (const auto& [kind, host, bytes] : payload) {
    counters.AddPayloadBytes(kind, host, bytes);
    counters.AddTotalBytes(kind, host, bytes * 2);
  }
  return counters;
}

TEST(TransferCountersTest, AddMergesHostsAndCreatesMissingOnes) {
  TransferCounters sum = Counters(10, 1, {{SOURCE_KIND_CDN, L"cdn-1", 100}});
  sum.AddPayloadBytesNoHost(SOURCE_KIND_PEER_TO_PEER, 5);
  sum.Add(Counters(5, 2, {{SOURCE_KIND_CDN, L"cdn-1", 1}, {SOURCE_KIND_CDN, L"cdn-2", 7}}));
  EXPECT_EQ(sum.time, 15u);
  EXPECT_EQ(sum.torrentHashFails, 3u);
  EXPECT_EQ(sum.payloadBytes[SOURCE_KIND_CDN][L"cdn-1"], 101u);
  EXPECT_EQ(sum.payloadBytes[SOURCE_KIND_CDN][L"cdn-2"], 7u);
  EXPECT_EQ(sum.totalBytes[SOURCE_KIND_CDN][L"cdn-2"], 14u);
  EXPECT_EQ(sum.payloadBytes[SOURCE_KIND_PEER_TO_PEER][L""], 5u);
}

TEST(TransferCountersTest, DifferenceNeverGoesBelowZero) {
  const TransferCounters earlier = Counters(10, 4, {{SOURCE_KIND_CDN, L"gone", 50}, {SOURCE_KIND_CDN, L"kept", 10}});
  const TransferCounters later = Counters(25, 6, {{SOURCE_KIND_CDN, L"kept", 30}, {SOURCE_KIND_STATIC_SEEDS, L"", 8}});
  const TransferCounters diff = TransferCounters::Difference(earlier, later);
  EXPECT_EQ(diff.time, 15u);
  EXPECT_EQ(diff.torrentHashFails, 2u);
  EXPECT_EQ(diff.payloadBytes.at(SOURCE_KIND_CDN).at(L"gone"), 0u);
  EXPECT_EQ(diff.payloadBytes.at(SOURCE_KIND_CDN).at(L"kept"), 20u);
  EXPECT_EQ(diff.payloadBytes.at(SOURCE_KIND_STATIC_SEEDS).at(L""), 8u);
  EXPECT_EQ(diff.totalBytes.at(SOURCE_KIND_CDN).at(L"kept"), 40u);

  // Less time later than earlier: nothing to compare.
  EXPECT_EQ(TransferCounters::Difference(later, earlier), TransferCounters());
  // Fewer failed pieces later reads 0, not a wrapped count.
  EXPECT_EQ(TransferCounters::Difference(Counters(1, 9, {}), Counters(2, 3, {})).torrentHashFails, 0u);
}

std::pair<std::uint64_t, std::uint64_t> Speeds(std::uint64_t clean, std::uint64_t total) { return {clean, total}; }

TEST(TransferCountersTest, AverageSpeedsInWholeKibibytesPerSecond) {
  TransferCounters counters = Counters(2, 0, {{SOURCE_KIND_CDN, L"a", 3000}, {SOURCE_KIND_CDN, L"b", 2000}});
  counters.AddPayloadBytesNoHost(SOURCE_KIND_PEER_TO_PEER, 2047);
  EXPECT_EQ(ComputeAverageSpeeds(counters, SOURCE_KIND_CDN), Speeds(2, 4));
  EXPECT_EQ(ComputeAverageSpeeds(counters, SOURCE_KIND_PEER_TO_PEER), Speeds(0, 0));
  EXPECT_EQ(ComputeAverageSpeeds(counters, SOURCE_KIND_STATIC_SEEDS), Speeds(0, 0));
  counters.time = 0;
  EXPECT_EQ(ComputeAverageSpeeds(counters, SOURCE_KIND_CDN), Speeds(0, 0));
}

TEST(PartDownloadRecordTest, DifferenceAndRestart) {
  PartDownloadRecord earlier;
  earlier.amountOfData = 100;
  PartDownloadRecord later;
  later.versionFrom = "1";
  later.versionTo = "2";
  later.interrupted = true;
  later.amountOfData = 350;
  later.counters.time = 3;
  PartDownloadRecord diff = PartDownloadRecord::Difference(earlier, later);
  EXPECT_EQ(diff.versionFrom, "1");
  EXPECT_EQ(diff.versionTo, "2");
  EXPECT_TRUE(diff.interrupted);
  EXPECT_EQ(diff.amountOfData, 250u);
  EXPECT_EQ(diff.counters.time, 3u);
  earlier.interrupted = true;
  EXPECT_FALSE(PartDownloadRecord::Difference(earlier, later).interrupted);

  later.Restart();
  EXPECT_TRUE(later.interrupted);
  EXPECT_EQ(later.versionFrom, "");
  EXPECT_EQ(later.amountOfData, 0u);
  EXPECT_EQ(later.counters.time, 0u);
}

TEST(StatsCodesTest, ProcessNames) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "other"}, {1, "download"}, {2, "pre_download"}, {3, "unpack"}, {4, "install"}, {5, "other"}, {-1, "other"},
  };
  for (const auto& [code, name] : cases) EXPECT_STREQ(EventProcessName(code), name) << code;
}

TEST(SourceCountersTest, RateIsWholeBytesPerPeer) {
  SourceCounters counters;
  counters.downloadSize = 1001;
  AverageSpeed::Compute(counters);
  EXPECT_EQ(counters.rate, 0.0);
  counters.peersCount = 2;
  AverageSpeed::Compute(counters);
  EXPECT_EQ(counters.rate, 500.0);
}

}  // namespace
}  // namespace stats
