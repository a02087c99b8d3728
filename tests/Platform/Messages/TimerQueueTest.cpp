/*
 * Checks when timer callbacks run and what deleting a timer or the whole queue waits for. The
 * timing tests move a fake clock and have callbacks post numbers to a recording window, whose
 * record is then compared. The deletion tests hold a callback at a gate, so that the deletion
 * surely meets it while it is running. Waits on gates and futures there are bounded or released,
 * so a fault ends in a failure.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Messages/TimerQueue.h"
#include "support/FakeClock.h"
#include "support/Desktop/RecordingTarget.h"

namespace zm::platform {
namespace {

// A gate a callback can wait at and a test can open.
class Gate {
 public:
  // A gate stays open once opened, so a waiter that comes late passes at once.
  void Open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // False means that the gate was still closed after 20 seconds.
  bool WaitOpen() {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Callbacks post what they saw to a recording window.
class PostingTimerTest : public ::testing::Test {
 protected:
  // Each member is built from the one before it, so the order of declaration matters.
  std::shared_ptr<testing::MessageRecord> record = std::make_shared<testing::MessageRecord>();
  std::shared_ptr<testing::RecordingTarget> window = std::make_shared<testing::RecordingTarget>(record);
  const WindowRef ref = window;
};

TEST_F(PostingTimerTest, CallbacksRunOnceWhenDueInDueOrder) {
  testing::FakeClock clock(5000);
  TimerQueue queue;
  // The clock starts at 5000, so this timer is due at 6000 and the next one at 5300; the one
  // created first runs last.
  queue.CreateTimer(1000, [this] { PostToWindow(ref, 1); });
  queue.CreateTimer(300, [this] { PostToWindow(ref, 2); });
  clock.Advance(999);
  // A timer due now runs after every timer that was due before it, so once
  // it has run the queue has seen the clock at 999.
  queue.CreateTimer(0, [this] { PostToWindow(ref, 3); });
  EXPECT_EQ(record->WaitFor(2), (std::vector<testing::PostedMessage>{{2, 0, 0}, {3, 0, 0}}));
  clock.Advance(1);
  EXPECT_EQ(record->WaitFor(3).back(), (testing::PostedMessage{1, 0, 0}));
  // Another timer due now closes the run: had an earlier callback run twice, the record would hold
  // more than four entries.
  queue.CreateTimer(0, [this] { PostToWindow(ref, 4); });
  EXPECT_EQ(record->WaitFor(4).size(), 4u);
}

TEST_F(PostingTimerTest, DeletedTimersNeverRun) {
  testing::FakeClock clock(0);
  TimerQueue queue;
  const TimerQueue::TimerId cancelled = queue.CreateTimer(100, [this] { PostToWindow(ref, 1); });
  const TimerQueue::TimerId fired = queue.CreateTimer(50, [this] { PostToWindow(ref, 2); });
  EXPECT_NE(cancelled, fired);
  EXPECT_TRUE(queue.DeleteTimer(cancelled));
  // A timer that is already deleted, or has already run as below, gives false.
  EXPECT_FALSE(queue.DeleteTimer(cancelled));
  clock.Advance(200);
  queue.CreateTimer(0, [this] { PostToWindow(ref, 3); });
  EXPECT_EQ(record->WaitFor(2), (std::vector<testing::PostedMessage>{{2, 0, 0}, {3, 0, 0}}));
  EXPECT_FALSE(queue.DeleteTimer(fired));
}

TEST(TimerQueueTest, DeletingARunningTimerWaitsForItsCallback) {
  TimerQueue queue;
  Gate entered;
  Gate release;
  std::atomic<bool> finished{false};
  const TimerQueue::TimerId id = queue.CreateTimer(0, [&] {
    entered.Open();
    release.WaitOpen();
    finished = true;
  });
  ASSERT_TRUE(entered.WaitOpen());
  // Reads the flag right after DeleteTimer returns. It can be true only if the deletion waited for
  // the callback to finish.
  std::future<bool> seenFinished = std::async(std::launch::async, [&] {
    queue.DeleteTimer(id);
    return finished.load();
  });
  // Gives the other thread time to enter DeleteTimer while the callback is still held.
  for (int i = 0; i < 100; ++i) std::this_thread::yield();
  release.Open();
  EXPECT_TRUE(seenFinished.get());
}

TEST(TimerQueueTest, ACallbackMayDeleteItsOwnTimer) {
  TimerQueue queue;
  Gate done;
  std::atomic<TimerQueue::TimerId> id{0};
  std::atomic<bool> deleted{false};
  Gate created;
  id = queue.CreateTimer(0, [&] {
    // The callback may start before CreateTimer has returned and id is stored; the gate holds it
    // until then.
    created.WaitOpen();
    deleted = queue.DeleteTimer(id);
    done.Open();
  });
  created.Open();
  ASSERT_TRUE(done.WaitOpen());
  // Deleting from inside the callback succeeds without waiting for that callback, which would
  // never end.
  EXPECT_TRUE(deleted);
}

TEST(TimerQueueTest, DeletingTheQueueDoesNotWaitForARunningCallback) {
  Gate entered;
  // These two gates are shared with the callback because it may go on after the queue is gone.
  auto release = std::make_shared<Gate>();
  auto finished = std::make_shared<Gate>();
  auto queue = std::make_unique<TimerQueue>();
  queue->CreateTimer(0, [&entered, release, finished] {
    entered.Open();
    release->WaitOpen();
    finished->Open();
  });
  queue->CreateTimer(60000, [] { ADD_FAILURE() << "a dropped timer ran"; });
  ASSERT_TRUE(entered.WaitOpen());
  // The queue is destroyed on another thread, so a destructor that waits for the held callback
  // shows as a timeout here. The gate is opened afterwards either way, which lets that thread
  // finish.
  std::future<void> deleted = std::async(std::launch::async, [&] { queue.reset(); });
  EXPECT_EQ(deleted.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  release->Open();
  // The callback ends on its own; the test waits so no thread outlives it.
  EXPECT_TRUE(finished->WaitOpen());
}

}  // namespace
}  // namespace zm::platform
