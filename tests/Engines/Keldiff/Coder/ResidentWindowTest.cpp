#include "Engines/Keldiff/Coder/ResidentWindow.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Engines/Keldiff/Coder/ByteFiles.h"
#include "Engines/Keldiff/DiffTestFiles.h"

namespace {

using keldiff::detail::InputBytes;
using keldiff::detail::ResidentWindow;

// The page cache may hold a file in folios of up to 2 MiB, which map whole.
constexpr std::uint64_t kStretch = 2u << 20;

// What the process keeps resident of the mapping that starts at map.
std::uint64_t ResidentBytes(const void* map) {
  char start[32];
  std::snprintf(start, sizeof(start), "%lx-", reinterpret_cast<unsigned long>(map));
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    if (line.compare(0, std::strlen(start), start) == 0) inside = true;
    if (inside && line.compare(0, 4, "Rss:") == 0) return std::stoull(line.substr(4)) * 1024;
  }
  ADD_FAILURE() << "no mapping at " << start;
  return 0;
}

TEST(ResidentWindowTest, OnlyTheStretchesUsedLastStayResidentAndEveryByteReadsBack) {
  zm::testing::TempFolder folder;
  const std::string path = (folder / "source").string();
  const std::string bytes = zm::testing::RandomBytes(12 * kStretch + 777, 5);
  zm::testing::WriteBytes(path, bytes);
  InputBytes source;
  ASSERT_TRUE(source.Open(path));
  const std::uint8_t* map = nullptr;
  std::uint64_t size = 0;
  ASSERT_TRUE(source.Rest(&map, &size));
  ASSERT_TRUE(source.mapped());
  ASSERT_EQ(size, bytes.size());

  ResidentWindow window(map, size, kStretch, 2);
  struct Use {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t residentAtMost;  // stretches
  };
  // Far back and forward, one that spans five stretches, the short tail,
  // and stretches used again after they were given back.
  const Use uses[] = {{0, kStretch, 1},
                      {10 * kStretch, kStretch, 2},
                      {3 * kStretch + 5, 100, 2},
                      {5 * kStretch, 5 * kStretch, 5},
                      {12 * kStretch, 777, 2},
                      {0, kStretch, 2},
                      {10 * kStretch + 17, kStretch / 2, 2},
                      {11 * kStretch, kStretch + 777, 2}};
  for (const Use& use : uses) {
    window.Use(use.offset, use.size);
    EXPECT_EQ(std::memcmp(map + use.offset, bytes.data() + use.offset, use.size), 0) << use.offset;
    EXPECT_LE(ResidentBytes(map), use.residentAtMost * kStretch) << use.offset;
  }
  // The whole file still reads back.
  EXPECT_EQ(std::memcmp(map, bytes.data(), bytes.size()), 0);
}

}  // namespace
