/*
 * Exercises the small threading and counting helpers: recursive locking, an owning queue,
 * counters, bit flags, a string set and tick-based timing. Real threads are used where ownership
 * or lost updates matter. The timing tests install a FakeClock and move it by hand, so their
 * results do not depend on real time.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "Base/Errors/Alert.h"
#include "Base/Threads/AtomicInt.h"
#include "Base/Threads/CriticalSection.h"
#include "Base/Threads/Flags.h"
#include "Base/Threads/LockedCounter64.h"
#include "Base/Threads/LockedQueue.h"
#include "Base/Threads/Stopwatch.h"
#include "Base/Text/StringSet.h"
#include "support/FakeClock.h"

namespace zm::utils {
namespace {

// Adds one to the caller's counter on destruction, which makes ownership visible. The counter must
// outlive every object that points to it.
class CountedAlert : public Alert {
 public:
  explicit CountedAlert(int* deletions) : deletions_(deletions) {}
  ~CountedAlert() override { ++*deletions_; }
  const wchar_t* What() const override { return L"counted"; }
  String Message() const override { return String(); }
  int Category() const override { return kCategoryNotification; }
  AlertPtr Clone() const override { return nullptr; }

 private:
  int* deletions_;
};

TEST(PrimitivesTest, CriticalSectionIsRecursive) {
  CriticalSection section;
  section.Enter();
  section.Enter();
  bool otherGotIt = true;
  // The attempt needs a second thread, since the owner could enter again. The flag starts as true,
  // so the false checked after the join must come from TryEnter.
  std::thread other([&] { otherGotIt = section.TryEnter(); });
  other.join();
  EXPECT_FALSE(otherGotIt);
  section.Leave();
  section.Leave();
  std::thread again([&] {
    otherGotIt = section.TryEnter();
    // The section belongs to the thread that entered it, so that thread has to leave it before
    // ending.
    if (otherGotIt) section.Leave();
  });
  again.join();
  EXPECT_TRUE(otherGotIt);
}

TEST(PrimitivesTest, LockedQueueOwnsItsObjects) {
  int deletions = 0;
  {
    LockedQueue<Alert> queue;
    for (int i = 0; i < 3; ++i) queue.Push(std::make_unique<CountedAlert>(&deletions));
    queue.Push(nullptr);
    std::unique_ptr<Alert> taken = queue.Pop();
    ASSERT_NE(taken, nullptr);
    // The null entry counts too: four pushed, one taken, three left.
    EXPECT_EQ(queue.Size(), 3u);
    taken.reset();
    EXPECT_EQ(deletions, 1);
  }
  // The two left were deleted once each, the null entry skipped.
  EXPECT_EQ(deletions, 3);
}

TEST(PrimitivesTest, CountersAndFlags) {
  AtomicInt word(5);
  EXPECT_EQ(word.Exchange(7), 5);
  word.Store(9);
  EXPECT_EQ(word.Read(), 9);

  LockedCounter64 counter(0x00000000FFFFFFFFull);
  counter.Add(1);
  // The addition has to carry from the low 32 bits into the high ones.
  EXPECT_EQ(counter.Get(), 0x0000000100000000ull);
  counter.SetValue(~0ull);
  counter.Add(2);
  // The sum wraps modulo 2^64: the largest value plus 2 is 1.
  EXPECT_EQ(counter.GetValue(), 1u);
  LockedCounter64 copy;
  copy.Assign(counter);
  EXPECT_EQ(copy.Get(), 1u);

  Flags flags;
  EXPECT_TRUE(flags.HasAll(0));
  flags.Set(0x5);
  EXPECT_TRUE(flags.HasAll(0x4));
  EXPECT_FALSE(flags.HasAll(0x6));
  // Clearing comes before setting: 0x5 without 0x3 is 0x4, and adding 0x2 gives 0x6.
  flags.Modify(0x2, 0x2 | 0x1);  // a bit in both masks ends up set
  EXPECT_EQ(flags.Get(), 0x6u);
  flags.Clear(0x4);
  EXPECT_EQ(flags.Get(), 0x2u);

  StringSet names;
  names.Insert(L"b");
  names.Insert(L"a");
  names.Insert(L"a");
  EXPECT_FALSE(names.Remove(L"c"));
  EXPECT_EQ(names.GetAll().size(), 2u);
  EXPECT_TRUE(names.Remove(L"a"));
  EXPECT_EQ(*names.GetAll().begin(), L"b");
}

TEST(PrimitivesTest, CounterAddsFromManyThreads) {
  LockedCounter64 counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) counter.Add(3);
    });
  }
  for (auto& thread : threads) thread.join();
  // A single lost update would leave the total below 240000.
  EXPECT_EQ(counter.Get(), 8u * 10000u * 3u);
}

TEST(PrimitivesTest, StopwatchAcrossTheTickWrap) {
  // The clock starts 256 ms before the 32-bit tick count wraps and is then set 256 ms past it, so
  // the elapsed time must be 512 ms.
  testing::FakeClock clock(0xFFFFFF00ull);
  Stopwatch watch;
  EXPECT_EQ(watch.GetElapsedSeconds(), 0u);
  watch.Start();
  EXPECT_TRUE(watch.IsRunning());
  clock.SetBootTimeMs(0x100000000ull + 0x100);
  EXPECT_EQ(watch.GetElapsedMs(), 512u);
  watch.Stop();
  EXPECT_FALSE(watch.IsRunning());
  EXPECT_EQ(watch.GetElapsedMs(), 512u);

  clock.Advance(3500);
  watch.Start();
  clock.Advance(2999);
  // A new start drops the earlier 512 ms: together with 2999 they would show 3 seconds, while 2999
  // alone is cut to 2.
  EXPECT_EQ(watch.GetElapsedSeconds(), 2u);
  watch.Stop();
  watch.Stop();  // stopping a stopped watch clears it
  EXPECT_EQ(watch.GetElapsedSeconds(), 0u);
}

TEST(PrimitivesTest, TickSecondsWrapWithTheTickCount) {
  testing::FakeClock clock(0xFFFFFFFFull);
  EXPECT_EQ(GetTickSeconds(), 4294967u);
  // The tick count goes from its highest value to 1000, so the seconds fall from 4294967 to 1.
  clock.Advance(1001);
  EXPECT_EQ(GetTickSeconds(), 1u);
  EXPECT_EQ(platform::TickCount(), 1000u);
}

}  // namespace
}  // namespace zm::utils
