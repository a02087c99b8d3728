#include "Engines/Archive/ArchiveProcessingInfo.h"

#include <gtest/gtest.h>

#include "Engines/Archive/ChunkPlan.h"

namespace zm::archive {
namespace {

TEST(ArchiveProcessingInfoTest, ProgressConsumesTheDiscountFirst) {
  struct Step {
    std::uint64_t discount;  // added before the progress
    std::uint64_t progress;
    std::uint64_t extracted;  // after the step
  };
  const Step steps[] = {
      {100, 60, 0},   // 40 of the discount left
      {0, 50, 10},    // 40 consumed, 10 counted
      {0, 25, 35},    // no discount: all counted
      {30, 30, 35},   // exactly the discount: nothing counted, none left
      {0, 5, 40},
  };
  ArchiveProcessingInfo info;
  for (const Step& step : steps) {
    info.AddDiscount(step.discount);
    info.AddProgress(step.progress);
    EXPECT_EQ(info.GetExtracted(), step.extracted) << step.discount << "/" << step.progress;
  }
}

TEST(ArchiveProcessingInfoTest, ResultsAreCopiedOrTaken) {
  ArchiveProcessingInfo info({1, 3, 5}, true);
  EXPECT_EQ(info.GetSelectedItems(), (std::vector<std::uint32_t>{1, 3, 5}));
  EXPECT_TRUE(info.IsSolid());

  std::deque<EXTRACT_ITEM_INFO> out;
  EXPECT_FALSE(info.TakeResults(out));
  EXPECT_TRUE(out.empty());

  EXTRACT_ITEM_INFO item;
  item.index = 3;
  item.status = ITEM_STATUS_CRC_ERROR;
  info.PushResult(item);
  item.index = 5;
  item.status = ITEM_STATUS_OK;
  info.PushResult(item);

  info.CopyResults(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].index, 3u);
  EXPECT_EQ(out[1].status, ITEM_STATUS_OK);

  std::deque<EXTRACT_ITEM_INFO> taken;
  EXPECT_TRUE(info.TakeResults(taken));
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_FALSE(info.TakeResults(taken));
  EXPECT_TRUE(taken.empty());
}

TEST(ArchiveProcessingInfoTest, ANewRecordIsClearedAndTheRunNotCancelled) {
  const EXTRACT_ITEM_INFO item;
  EXPECT_EQ(item.status, ITEM_STATUS_OTHER);
  EXPECT_TRUE(item.path.empty());
  EXPECT_FALSE(item.isDirectory || item.attributesDefined || item.timeDefined);
  EXPECT_EQ(item.size, 0u);

  ArchiveProcessingInfo info;
  info.SetTotal(500);
  info.SetPresent(200);
  EXPECT_EQ(info.GetTotal(), 500u);
  EXPECT_EQ(info.GetPresent(), 200u);
  EXPECT_FALSE(info.IsCancelled());
  info.Cancel();
  EXPECT_TRUE(info.IsCancelled());
}

std::vector<EXTRACT_ITEM_INFO> ItemsOfSizes(const std::vector<std::uint64_t>& sizes) {
  std::vector<EXTRACT_ITEM_INFO> items(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    items[i].index = static_cast<std::uint32_t>(i);
    items[i].size = sizes[i];
  }
  return items;
}

TEST(ChunkPlanTest, ChunksBalanceBytesNotItems) {
  struct Case {
    std::vector<std::uint64_t> sizes;
    std::vector<std::uint32_t> selected;
    std::int32_t threads;
    std::deque<Chunk> chunks;
  };
  const Case cases[] = {
      // Target 100: 60+60 overshoots by 20 < gap 40 and joins; 120 is not
      // below the target, so the third starts a new chunk; 20 joins it.
      {{60, 60, 60, 20}, {0, 1, 2, 3}, 2, {{0, 1}, {2, 3}}},
      // An overshoot equal to the gap does not join (target 50: 30+40 is 20
      // over, the gap is 20); 40+10 fits; 50+20 is not below the target.
      {{30, 40, 10, 20}, {0, 1, 2, 3}, 2, {{0}, {1, 2}, {3}}},
      // One thread: everything in one chunk.
      {{5, 6, 7}, {0, 1, 2}, 1, {{0, 1, 2}}},
      // Only the selected items count, in their order.
      {{100, 1, 100, 1, 100}, {1, 3, 4}, 2, {{1, 3}, {4}}},
      // A thread count below 1 counts as 1.
      {{10, 10}, {0, 1}, 0, {{0, 1}}},
      // Empty items never start a chunk on their own.
      {{0, 0, 0}, {0, 1, 2}, 3, {{0, 1, 2}}},
      // Nothing selected: no chunk.
      {{10}, {}, 4, {}},
      // More threads than items: one item each.
      {{10, 10, 10}, {0, 1, 2}, 8, {{0}, {1}, {2}}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(ChunkBySizeNearest(test.selected, ItemsOfSizes(test.sizes), test.threads), test.chunks)
        << "threads " << test.threads << ", first size " << (test.sizes.empty() ? 0 : test.sizes[0]);
  }
}

}  // namespace
}  // namespace zm::archive
