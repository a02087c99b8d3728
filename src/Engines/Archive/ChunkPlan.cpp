/*
 * Cuts the selected items, in their given order, into runs near an equal share of the total size.
 * It makes one greedy pass and never reopens a closed chunk, so the number of chunks can differ
 * from the number of threads. An empty selection gives no chunks.
 */
#include "Engines/Archive/ChunkPlan.h"

#include <algorithm>
#include <cmath>

namespace zm::archive {
namespace {

// An index beyond the item list counts as size 0, but the item still stays in the plan.
std::uint64_t SizeOf(const std::vector<EXTRACT_ITEM_INFO>& items, std::uint32_t index) {
  return index < items.size() ? items[index].size : 0;
}

}  // namespace

std::deque<Chunk> ChunkBySizeNearest(const std::vector<std::uint32_t>& selected,
                                     const std::vector<EXTRACT_ITEM_INFO>& items, std::int32_t threadCount) {
  const std::int32_t threads = std::max<std::int32_t>(1, threadCount);
  std::uint64_t total = 0;
  for (const std::uint32_t index : selected) total += SizeOf(items, index);
  const auto target = static_cast<std::uint64_t>(std::ceil(static_cast<double>(total) / threads));

  std::deque<Chunk> chunks;
  Chunk current;
  std::uint64_t sum = 0;
  for (const std::uint32_t index : selected) {
    const std::uint64_t size = SizeOf(items, index);
    // Sizes 40, 30, 50, 80 for two threads give a target of 100: 50 joins at 70, as 20 over beats
    // 30 short, and 80 starts a new chunk. Sizes 60, 60, 60 give a target of 90 and three chunks,
    // since a tie does not join.
    const bool joins = current.empty() || sum + size <= target ||
                       (sum < target && (sum + size - target) < (target - sum));
    if (!joins) {
      chunks.push_back(std::move(current));
      current.clear();
      sum = 0;
    }
    current.push_back(index);
    sum += size;
  }
  if (!current.empty()) chunks.push_back(std::move(current));
  return chunks;
}

}  // namespace zm::archive
