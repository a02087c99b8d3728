#include "Base/Http/PagePrefaulter.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace zm::http {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Bytes of [begin, begin + size) that have pages behind them.
std::size_t ResidentBytes(char* begin, std::size_t size) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> pages((size + page - 1) / page);
  if (::mincore(begin, size, pages.data()) != 0) return 0;
  std::size_t resident = 0;
  for (const unsigned char flags : pages) resident += (flags & 1) ? page : 0;
  return resident;
}

// Polls until the condition holds; false when it did not within a generous
// bound (a hung test fails instead of hanging).
template <typename Condition>
bool Eventually(Condition&& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class Mapping {
 public:
  explicit Mapping(std::size_t size) : size_(size) {
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    data_ = memory == MAP_FAILED ? nullptr : static_cast<char*>(memory);
  }
  ~Mapping() {
    if (data_) ::munmap(data_, size_);
  }
  char* data() const { return data_; }

 private:
  std::size_t size_;
  char* data_;
};

// Pages come in ahead of the filled mark, never more than the window (and
// the stretch being faulted in, in whole huge pages) beyond it.
TEST(PagePrefaulterTest, FaultsInAheadOfTheFilledMarkWithinTheWindow) {
  {
    const Mapping probe(kMiB);
    if (::madvise(probe.data(), kMiB, MADV_POPULATE_WRITE) != 0) GTEST_SKIP() << "no MADV_POPULATE_WRITE";
  }
  const std::size_t size = 256 * kMiB;
  const std::size_t slack = 8 * kMiB;
  const Mapping mapping(size);
  ASSERT_NE(mapping.data(), nullptr);
  // A body comes in pieces of any size: the marks fall inside pages.
  const std::size_t first = kMiB + 1000;
  const std::size_t second = 20 * kMiB + 12345;
  PagePrefaulter prefaulter;
  prefaulter.Start(mapping.data(), size, first);
  EXPECT_TRUE(Eventually([&] { return ResidentBytes(mapping.data(), size) >= PagePrefaulter::kWindow; }));
  EXPECT_LE(ResidentBytes(mapping.data(), size), first + PagePrefaulter::kWindow + slack);

  // The threads share the stretches between them: none is left out.
  prefaulter.Advance(second);
  const std::size_t ahead = PagePrefaulter::kWindow - slack;
  EXPECT_TRUE(Eventually([&] { return ResidentBytes(mapping.data() + 20 * kMiB, ahead) == ahead; }));
  prefaulter.Stop();
  EXPECT_LE(ResidentBytes(mapping.data(), size), second + PagePrefaulter::kWindow + slack);

  // A stopped one starts again where the owner is.
  prefaulter.Start(mapping.data(), size, size - 4 * kMiB);
  EXPECT_TRUE(Eventually([&] { return ResidentBytes(mapping.data() + size - 4 * kMiB, 4 * kMiB) == 4 * kMiB; }));
}

}  // namespace
}  // namespace zm::http
