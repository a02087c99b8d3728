/*
 * Tests named events within one process: a set made through one object must reach the waits and
 * watchers of another object with the same name. Watchers report by posting a message to a window,
 * for which the fixture uses a target that keeps its messages in a record. A watch goes on after
 * WatchAndNotify has returned, so the tests call WaitFor while a message is still due and read
 * Messages directly once Stop has returned.
 */
#include "Base/Process/NamedEvent.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <thread>

#include "Platform/Files/RuntimeFolder.h"
#include "support/Desktop/RecordingTarget.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::ipc {
namespace {

using testing::MessageRecord;
using testing::PostedMessage;
using testing::RecordingTarget;
using win32::E_FAIL;
using win32::S_OK;

constexpr std::uint32_t kFired = 0x8101;
constexpr std::uint32_t kStopped = 0x8102;

class NamedEventTest : public ::testing::Test {
 protected:
  // Shared by the test and the target, so the messages can still be read after the window is gone.
  std::shared_ptr<MessageRecord> record_ = std::make_shared<MessageRecord>();
  std::shared_ptr<platform::MessageTarget> window_ = std::make_shared<RecordingTarget>(record_);
  testing::TempFolder temp_;
  testing::ScopedEnvironment runtime_{platform::kRuntimeFolderVariable, temp_ / "run"};
};

TEST_F(NamedEventTest, AWatcherStartedAfterTheSetFiresAtOnce) {
  NamedEvent setter(L"sorvo_launcher_mutex_terminate");
  ASSERT_EQ(setter.Set(), S_OK);
  // A second object, so the state has to come from the event behind the name. The setter must stay
  // in scope, because the event ends with its last setter.
  NamedEvent watched(L"sorvo_launcher_mutex_terminate");
  EXPECT_EQ(watched.WatchAndNotify(window_, kFired, kStopped), S_OK);
  EXPECT_EQ(record_->WaitFor(1), (std::vector<PostedMessage>{{kFired, 0, 0}}));
}

TEST_F(NamedEventTest, ASetWakesAWaitingWatcher) {
  NamedEvent watched(L"e");
  ASSERT_EQ(watched.WatchAndNotify(window_, kFired, kStopped), S_OK);
  NamedEvent setter(L"e");
  ASSERT_EQ(setter.Set(), S_OK);
  EXPECT_EQ(record_->WaitFor(1), (std::vector<PostedMessage>{{kFired, 0, 0}}));
  // The watcher has ended; stopping posts nothing more.
  EXPECT_EQ(watched.Stop(), S_OK);
  EXPECT_EQ(record_->Messages().size(), 1u);
}

TEST_F(NamedEventTest, AnObjectSeesItsOwnSet) {
  NamedEvent event(L"e");
  ASSERT_EQ(event.Set(), S_OK);
  ASSERT_EQ(event.Set(), S_OK);
  bool signalled = false;
  EXPECT_EQ(event.Wait(&signalled), S_OK);
  EXPECT_TRUE(signalled);
  // The first wait did not use up the set, so a second one succeeds too.
  EXPECT_EQ(event.Wait(), S_OK);
}

// A watch given a single message posts it for a stop as well as for a set; a watch given two posts
// kStopped when it is stopped.
TEST_F(NamedEventTest, StoppingAWatchPostsTheStopMessage) {
  const struct {
    bool oneMessage;
    std::uint32_t expected;
  } cases[] = {{false, kStopped}, {true, kFired}};
  for (const auto& c : cases) {
    auto record = std::make_shared<MessageRecord>();
    std::shared_ptr<platform::MessageTarget> window = std::make_shared<RecordingTarget>(record);
    NamedEvent event(L"never_set");
    if (c.oneMessage) {
      event.WatchAndNotify(window, kFired);
    } else {
      event.WatchAndNotify(window, kFired, kStopped);
    }
    EXPECT_EQ(event.Stop(), S_OK);
    EXPECT_EQ(record->Messages(), (std::vector<PostedMessage>{{c.expected, 0, 0}}));
  }
}

TEST_F(NamedEventTest, AStoppedEventStaysStopped) {
  NamedEvent event(L"never_set");
  // The stop comes before any wait and is remembered: Wait then returns S_OK with signalled false,
  // although nothing sets this event.
  ASSERT_EQ(event.Stop(), S_OK);
  bool signalled = true;
  EXPECT_EQ(event.Wait(&signalled), S_OK);
  EXPECT_FALSE(signalled);
  // Every watcher started before or after the stop ends with its message.
  event.WatchAndNotify(window_, kFired, kStopped);
  event.WatchAndNotify(window_, kFired, kStopped);
  EXPECT_EQ(event.Stop(), S_OK);
  // Two watches on one object give two messages, so the second call does not replace the first.
  EXPECT_EQ(record_->Messages(), (std::vector<PostedMessage>{{kStopped, 0, 0}, {kStopped, 0, 0}}));
}

TEST_F(NamedEventTest, NothingIsPostedToAWindowThatIsGone) {
  NamedEvent event(L"never_set");
  event.WatchAndNotify(window_, kFired, kStopped);
  // Drops the test's reference to the target. A watcher that kept the window alive would still
  // post into record_, so the empty record shows that it does not.
  window_.reset();
  EXPECT_EQ(event.Stop(), S_OK);
  EXPECT_TRUE(record_->Messages().empty());
}

TEST_F(NamedEventTest, TheEventEndsWithItsLastSetter) {
  {
    NamedEvent setter(L"e");
    ASSERT_EQ(setter.Set(), S_OK);
  }
  // The probe asks for the state without waiting, since a wait on an event that is not set would
  // not return.
  platform::InterProcessEvent probe;
  ASSERT_TRUE(probe.Open("e"));
  bool set = true;
  ASSERT_TRUE(probe.IsSet(set));
  EXPECT_FALSE(set);
}

TEST_F(NamedEventTest, WithoutAPrivateFolderEverythingFails) {
  // Mode 0755 lets other users read the folder, so it does not count as private.
  ASSERT_EQ(mkdir((temp_ / "open").c_str(), 0755), 0);
  testing::ScopedEnvironment runtime(platform::kRuntimeFolderVariable, temp_ / "open");
  NamedEvent event(L"e");
  EXPECT_EQ(event.Set(), E_FAIL);
  bool signalled = true;
  EXPECT_EQ(event.Wait(&signalled), E_FAIL);
  EXPECT_EQ(event.Stop(), E_FAIL);
}

}  // namespace
}  // namespace zm::ipc
