#include "Engines/Keldiff/Coder/CoderMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using keldiff::detail::CoderMemory;

// Small blocks, large ones on their huge-page boundary, each usable whole and
// given back by the same call; a large block still held goes with the memory.
TEST(CoderMemoryTest, SmallAndLargeBlocksAreUsableWholeAndGoBack) {
  CoderMemory memory;
  const std::size_t sizes[] = {1, 4096, CoderMemory::kLargeBlock - 1, CoderMemory::kLargeBlock,
                               CoderMemory::kLargeBlock * 3 + 5};
  for (const std::size_t size : sizes) {
    auto* block = static_cast<std::uint8_t*>(memory.Allocate(size, 1));
    ASSERT_NE(block, nullptr) << size;
    std::memset(block, 0x5a, size);
    EXPECT_EQ(block[size - 1], 0x5a) << size;
    if (size >= CoderMemory::kLargeBlock) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % CoderMemory::kHugePage, 0u) << size;
    }
    memory.Release(block);
  }
  memory.Release(nullptr);
  EXPECT_NE(memory.Allocate(CoderMemory::kLargeBlock, 2), nullptr);
}

TEST(CoderMemoryTest, ACountTimesASizeBeyondTheAddressSpaceIsRefused) {
  CoderMemory memory;
  EXPECT_EQ(memory.Allocate(std::numeric_limits<std::size_t>::max() / 2 + 1, 2), nullptr);
}

}  // namespace
