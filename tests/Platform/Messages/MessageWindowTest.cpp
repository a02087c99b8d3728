/*
 * Checks the message system from names to delivery: a registered name gives a message number, a
 * post through a window's ref queues it from any thread, and the window's handler gets it on the
 * thread that runs the loop. Posting alone handles nothing; messages move when the test thread
 * runs the loop, dispatches pending ones, picks one out or serves a few while waiting for a
 * descriptor. Handlers append to lists, so the tests compare exact content and order. The last
 * test covers the text blocks that are allocated, read and freed by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/KernelObjects/LocalEvent.h"
#include "Platform/Messages/MessageIds.h"
#include "Platform/Messages/MessageLoop.h"
#include "Platform/Messages/MessageText.h"
#include "Platform/Messages/MessageWindow.h"
#include "support/FakeClock.h"

namespace zm::platform {
namespace {

// One handled message with its two parameters; the comparison lets whole lists be checked at once.
struct Received {
  std::uint32_t message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
  bool operator==(const Received& other) const {
    return message == other.message && wparam == other.wparam && lparam == other.lparam;
  }
};

// A window on a loop of the test thread that records what it handles.
class RecordingWindowTest : public ::testing::Test {
 protected:
  // The list and the loop are declared before the window because members are destroyed in reverse
  // order: the window, whose handler writes to the list, goes first.
  std::vector<Received> received_;
  MessageLoop loop_;
  std::unique_ptr<MessageWindow> window_ = std::make_unique<MessageWindow>(
      loop_, [this](std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
        received_.push_back({message, wparam, lparam});
      });
};

constexpr std::uint32_t kUser = 0x0400;

// Names are matched without regard to case, and an id lies between kFirstRegisteredMessage and
// 0xFFFF. A null or empty name gives 0, which is outside that range and so marks failure.
TEST(MessageIdsTest, OneNameOneNumberForEveryone) {
  const std::uint32_t first = RegisterMessageId(L"ZM_TEST_MESSAGE_ONE");
  EXPECT_GE(first, kFirstRegisteredMessage);
  EXPECT_LE(first, 0xFFFFu);
  EXPECT_EQ(RegisterMessageId(L"ZM_TEST_MESSAGE_ONE"), first);
  EXPECT_EQ(RegisterMessageId(L"zm_test_message_one"), first);
  EXPECT_NE(RegisterMessageId(L"ZM_TEST_MESSAGE_TWO"), first);
  EXPECT_EQ(RegisterMessageId(L""), 0u);
  EXPECT_EQ(RegisterMessageId(nullptr), 0u);

  // Registered on another thread, the same name gives the same number.
  std::uint32_t elsewhere = 0;
  std::thread other([&] { elsewhere = RegisterMessageId(L"ZM_TEST_MESSAGE_ONE"); });
  // The join comes before the read, so the plain variable needs no lock.
  other.join();
  EXPECT_EQ(elsewhere, first);
}

TEST(MessageWindowTest, RegisteredIdsMatchAcrossTwoWindows) {
  MessageLoop loop;
  std::vector<std::uint32_t> matched;
  // Each window registers the name itself, as separate modules do.
  MessageWindow first(loop, [&](std::uint32_t message, std::uintptr_t, std::intptr_t) {
    if (message == RegisterMessageId(L"ZM_TEST_SHARED_EVT")) matched.push_back(1);
  });
  MessageWindow second(loop, [&](std::uint32_t message, std::uintptr_t, std::intptr_t) {
    if (message == RegisterMessageId(L"ZM_TEST_SHARED_EVT")) matched.push_back(2);
  });
  // Spelled in lower case while the handlers use upper case, so the match also rests on names
  // being compared without case.
  const std::uint32_t shared = RegisterMessageId(L"zm_test_shared_evt");
  ASSERT_TRUE(PostToWindow(first.Ref(), shared));
  ASSERT_TRUE(PostToWindow(second.Ref(), shared));
  loop.DispatchPending();
  // The windows share one loop, which delivers in the order of posting even across windows.
  EXPECT_EQ(matched, (std::vector<std::uint32_t>{1, 2}));
}

TEST(MessageWindowTest, PostsFromSeveralThreadsArriveOnTheLoopThreadInOrderPerSender) {
  constexpr int kSenders = 4;
  constexpr int kEach = 2000;
  MessageLoop loop;
  std::vector<std::thread::id> threads;
  // Holds the sequence number expected next from each sender. A sender's third message carries 2
  // and must find 2 here, after which the entry becomes 3. Order between different senders is left
  // open. Only the handler touches these counters while the loop runs, so they need no lock.
  std::vector<int> next(kSenders, 0);
  int total = 0;
  bool inOrder = true;
  MessageWindow window(loop, [&](std::uint32_t message, std::uintptr_t sender, std::intptr_t sequence) {
    if (message == kTimerMessage) {
      ADD_FAILURE() << "not every message arrived";
      loop.Quit();
      return;
    }
    threads.push_back(std::this_thread::get_id());
    if (next[sender]++ != sequence) inOrder = false;
    // The loop ends with message 8000, which is 4 senders times 2000 each.
    if (++total == kSenders * kEach) loop.Quit();
  });
  // Ends a broken run instead of hanging it.
  window.SetTimer(99, 60000);
  std::vector<std::thread> senders;
  const WindowRef ref = window.Ref();
  for (int sender = 0; sender < kSenders; ++sender) {
    // The sender number is captured by value, since the loop variable changes while the threads
    // run. It travels as the first parameter and the sequence number as the second.
    senders.emplace_back([ref, sender] {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(PostToWindow(ref, kUser + 1, sender, i));
    });
  }
  // The loop has to run on this thread while the senders post, as the handler checks below expect
  // this thread's id.
  loop.Run();
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(total, kSenders * kEach);
  EXPECT_TRUE(inOrder);
  // Asserts rather than expects, so a wrong thread is reported once and not up to 8000 times.
  for (const std::thread::id& id : threads) ASSERT_EQ(id, std::this_thread::get_id());
}

// DispatchFirst takes the oldest message with the given number out of the queue, ahead of others
// posted earlier, and leaves the rest in their order.
TEST_F(RecordingWindowTest, DispatchFirstPumpsOnlyThatMessage) {
  window_->Post(kUser + 1, 1);
  window_->Post(kUser + 2, 2);
  window_->Post(kUser + 1, 3);
  window_->Post(kUser + 3, 4);
  window_->Post(kUser + 2, 5);
  // Peek only looks: the same message can still be dispatched two lines on.
  EXPECT_TRUE(window_->Peek(kUser + 2));
  EXPECT_FALSE(window_->Peek(kUser + 9));
  EXPECT_TRUE(window_->DispatchFirst(kUser + 2));
  EXPECT_EQ(received_, (std::vector<Received>{{kUser + 2, 2, 0}}));
  // This takes the second kUser + 2, the one with parameter 5, so the third call finds none left.
  EXPECT_TRUE(window_->DispatchFirst(kUser + 2));
  EXPECT_FALSE(window_->DispatchFirst(kUser + 2));
  EXPECT_FALSE(window_->Peek(kUser + 2));
  received_.clear();
  loop_.DispatchPending();
  EXPECT_EQ(received_, (std::vector<Received>{{kUser + 1, 1, 0}, {kUser + 1, 3, 0}, {kUser + 3, 4, 0}}));
}

TEST_F(RecordingWindowTest, TimersFireWhenDueAndStopWhenKilled) {
  testing::FakeClock clock(1000000);
  // The window was made before the clock; timers count from now.
  ASSERT_TRUE(window_->SetTimer(1, 1000));
  // The first timer was set without a kind and repeats; this one fires a single time.
  ASSERT_TRUE(window_->SetTimer(2, 500, MessageWindow::TimerKind::OneShot));
  // Moves the clock, empties the record and dispatches, so each result holds only what that one
  // step caused. The list is returned as a copy.
  const auto advance = [&](std::uint64_t ms) {
    clock.Advance(ms);
    received_.clear();
    loop_.DispatchPending();
    return received_;
  };
  using List = std::vector<Received>;
  EXPECT_EQ(advance(499), List{});
  EXPECT_EQ(advance(1), (List{{kTimerMessage, 2, 0}}));
  // Queued messages come before a timer that is due.
  window_->Post(kUser + 7);
  EXPECT_EQ(advance(500), (List{{kUser + 7, 0, 0}, {kTimerMessage, 1, 0}}));
  // The repeating timer fired at 1000 ms and is next due at 2000, so it is silent at 1999 and
  // fires one millisecond later.
  EXPECT_EQ(advance(999), List{});
  EXPECT_EQ(advance(1), (List{{kTimerMessage, 1, 0}}));
  // A periodic timer fires once however late it is looked at.
  EXPECT_EQ(advance(5000), (List{{kTimerMessage, 1, 0}}));
  // Restarting a timer moves its due time.
  ASSERT_TRUE(window_->SetTimer(1, 2000));
  // Set again at 7000 ms with 2000, it is now due at 9000. Its former interval would have made it
  // due here, at 8000.
  EXPECT_EQ(advance(1000), List{});
  EXPECT_TRUE(window_->KillTimer(1));
  EXPECT_FALSE(window_->KillTimer(1));
  // A one-shot timer is gone once it has fired, so there is nothing to kill.
  EXPECT_FALSE(window_->KillTimer(2));
  EXPECT_EQ(advance(10000), List{});
}

// Closing a window drops its queued message and its timer. The ref may outlive the window, and
// posting through it then reports false.
TEST_F(RecordingWindowTest, AClosedWindowTakesNoMoreMessages) {
  const WindowRef ref = window_->Ref();
  window_->Post(kUser + 1);
  window_->SetTimer(5, 10);
  window_.reset();
  EXPECT_FALSE(PostToWindow(ref, kUser + 2));
  loop_.DispatchPending();
  EXPECT_TRUE(received_.empty());
}

TEST(MessageWindowTest, AHandlerMayCloseItsOwnWindow) {
  MessageLoop loop;
  std::vector<std::uint32_t> handled;
  // Declared apart from its creation so that the handler can capture the variable and reset it.
  std::unique_ptr<MessageWindow> window;
  window = std::make_unique<MessageWindow>(loop, [&](std::uint32_t message, std::uintptr_t, std::intptr_t) {
    handled.push_back(message);
    // Destroys the window while its own handler is running. The loop has to cope with that and
    // drop the kUser + 1 still queued for it.
    if (message == kCloseMessage) window.reset();
  });
  window->Post(kUser);
  window->Post(kCloseMessage);
  window->Post(kUser + 1);
  loop.DispatchPending();
  EXPECT_EQ(handled, (std::vector<std::uint32_t>{kUser, kCloseMessage}));
}

// The owner side of a worker's end: the UI thread waits for a descriptor
// and meanwhile takes only the messages it was told to.
TEST(MessageWindowTest, WaitServingTakesOnlyTheGivenMessagesUntilTheDescriptorIsReady) {
  const std::uint32_t destroy = RegisterMessageId(L"ZM_TEST_DESTROY_WND");
  MessageLoop loop;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::uint32_t> handled;
  MessageWindow window(loop, [&](std::uint32_t message, std::uintptr_t, std::intptr_t) {
    // The handler runs on the test thread while the worker reads the list's size, so both take the
    // lock.
    std::lock_guard<std::mutex> guard(lock);
    handled.push_back(message);
    changed.notify_all();
  });
  LocalEvent ended;
  ASSERT_TRUE(ended.Create());
  // Gives up after 20 seconds, so a message that is not served fails the test instead of hanging
  // it.
  const auto waitHandled = [&](std::size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20), [&] { return handled.size() >= count; });
  };
  const WindowRef ref = window.Ref();
  // The first wait can end only through destroy, as kUser + 1 must stay queued. The event is set
  // last, after both served messages were handled, so the serving wait cannot end too early.
  std::thread worker([&] {
    PostToWindow(ref, kUser + 1);
    PostToWindow(ref, destroy);
    EXPECT_TRUE(waitHandled(1));
    PostToWindow(ref, kUser + 2);
    PostToWindow(ref, kCloseMessage);
    EXPECT_TRUE(waitHandled(2));
    ended.Set();
  });
  EXPECT_TRUE(WaitServingMessages(ended.Descriptor(), {destroy, kCloseMessage}));
  worker.join();
  EXPECT_EQ(handled, (std::vector<std::uint32_t>{destroy, kCloseMessage}));
  EXPECT_TRUE(window.Peek(kUser + 1));
  loop.DispatchPending();
  // The messages passed over were kept, and come in their posting order once the loop dispatches
  // normally.
  EXPECT_EQ(handled, (std::vector<std::uint32_t>{destroy, kCloseMessage, kUser + 1, kUser + 2}));
}

// The waiting thread has no message loop, so there is nothing to serve and the call just waits for
// the descriptor. The result is read after the join.
TEST(MessageWindowTest, WaitServingWithoutALoopOnlyWaits) {
  LocalEvent ended;
  ASSERT_TRUE(ended.Create());
  bool result = false;
  std::thread waiter([&] { result = WaitServingMessages(ended.Descriptor(), {kCloseMessage}); });
  ended.Set();
  waiter.join();
  EXPECT_TRUE(result);
}

TEST(MessageTextTest, BlocksCarryCopiesAndPackedTextsFollowEachOther) {
  wchar_t* single = NewMessageText(L"status");
  EXPECT_STREQ(single, L"status");
  FreeMessageText(single);
  // A null text becomes an allocated empty one, so the receiver always has a block to read and
  // free; freeing null is accepted too.
  wchar_t* empty = NewMessageText(nullptr);
  EXPECT_STREQ(empty, L"");
  FreeMessageText(empty);
  FreeMessageText(nullptr);

  // The null entry is packed as an empty text and keeps its index, so the third text is still
  // found at 2.
  wchar_t* packed = NewPackedMessageTexts({L"12.0 / 40.0 MB", nullptr, L"id"});
  EXPECT_STREQ(PackedMessageText(packed, 0), L"12.0 / 40.0 MB");
  // The second text starts two characters after the first one's end.
  EXPECT_EQ(PackedMessageText(packed, 1), packed + 14 + 2);
  EXPECT_STREQ(PackedMessageText(packed, 1), L"");
  EXPECT_STREQ(PackedMessageText(packed, 2), L"id");
  // The first text fills 0 to 13, its terminator is at 14 and a second zero at 15, which puts the
  // next text at 16.
  EXPECT_EQ(packed[15], L'\0');
  FreeMessageText(packed);
}

}  // namespace
}  // namespace zm::platform
