// The host's window in the test's process: what reaches it as instance
// messages, the command handlers' state table, the message filter, balloons
// and the window's end.

#include <gtest/gtest.h>
#include <unistd.h>

#include "Tray/Messaging/IpcMessage.h"
#include "Tray/Icon/TrayItem.h"
#include "Tray/HostWindow/TrayHostFixture.h"

namespace {

using zm::String;
using zm::ipc::protocol_v1::Message;
using zm::testing::LogEntries;

// Only the two folders exist when a test starts. Neither game is registered, so each test sends
// the sync it needs and can also see what the host does with an unknown game.
class TrayWindowTest : public zm::testing::TrayHostFixture {
 protected:
  void SetUp() override {
    // AddInstallation is inherited, so the base fixture has to be set up before the first folder
    // is added.
    TrayHostFixture::SetUp();
    rootA_ = AddInstallation("a");
    rootB_ = AddInstallation("b");
  }

  // Reads the host's registry itself, so a refusal is checked by what the host kept and not just
  // by the answer it gave.
  bool Registered(const String& locUid) { return Host().Registry().IsRegistered(locUid); }

  String rootA_;
  String rootB_;
};

// Wraps a payload in an envelope whose protocol and type are free to choose. A test can thus put a
// valid payload under a wrong header, or too short a payload under a right one.
std::vector<std::uint8_t> Block(std::uint32_t protocol, const wchar_t* type, std::vector<std::uint8_t> payload) {
  std::vector<std::uint8_t> block;
  zm::ipc::BuildEnvelope(protocol, type, payload, block);
  return block;
}

TEST_F(TrayWindowTest, WhatIsNoMessage) {
  settings_->log_bad_messages = true;
  Request valid(L"sync", L"A", rootA_);
  std::vector<std::uint8_t> payload;
  // The same bytes go out three times below: refused under protocol 2, refused under type hello,
  // accepted under protocol 1 with type sync. The header alone makes the difference.
  ASSERT_TRUE(valid.Serialize(payload));

  EXPECT_EQ(SendBytes(std::vector<std::uint8_t>(267, 0x41)), 0);
  const std::wstring bad = LogEntries(log_).back();
  EXPECT_EQ(bad.rfind(L"WARNING: Failed to read message header, skipping. blob size: 267; blob data: 0x41 0x41", 0), 0u)
      << bad;
  // Each byte is logged as a space and 0x41, five characters, so 267 bytes add 1335 to the prefix.
  // The exact length shows that the whole blob is written and nothing follows it.
  EXPECT_EQ(bad.size(), std::wstring(L"WARNING: Failed to read message header, skipping. blob size: 267; blob data:")
                                .size() + 267 * 5);
  // With the setting off an unreadable block is still answered 0, but leaves no log entry.
  settings_->log_bad_messages = false;
  log_.Clear();
  EXPECT_EQ(SendBytes(std::vector<std::uint8_t>(300, 0)), 0);
  EXPECT_TRUE(log_.Lines().empty());

  EXPECT_EQ(SendBytes(Block(2, L"sync", payload)), 0);
  EXPECT_EQ(SendBytes(Block(1, L"hello", payload)), 0);
  // A header without the payload its type needs.
  EXPECT_EQ(SendBytes(Block(1, L"notify_started", {1, 0, 0, 0})), 0);
  // The log was empty before these three blocks, so the full comparison also proves one warning
  // for each, in order. They appear although log_bad_messages is off: that setting covers
  // unreadable headers only.
  EXPECT_EQ(LogEntries(log_), (std::vector<std::wstring>{
                                  L"WARNING: Unknown message: handler was not found. protocol=2; type=sync",
                                  L"WARNING: Unknown message: handler was not found. protocol=1; type=hello",
                                  L"WARNING: Message loading failed. protocol=1; type=notify_started"}));
  EXPECT_FALSE(Registered(L"A"));
  EXPECT_EQ(SendBytes(Block(1, L"sync", payload)), 1);
  EXPECT_TRUE(Registered(L"A"));
}

// Send returns the handler's answer, 0 for a refused message and 1 for an accepted one. The steps
// share one host, so their order matters: A must stay registered until the end, because the host
// closes when its last game leaves.
TEST_F(TrayWindowTest, SyncRegistersAdoptsAndCancels) {
  // Refused: no setting, no launcher in the folder, a negative period.
  Request wrongSetting(L"sync", L"A", rootA_, 5);
  EXPECT_EQ(Send(wrongSetting), 0);
  EXPECT_EQ(LogEntries(log_).back(),
            L"Unexpected update type value received in sync message: " + wrongSetting.ToString());
  Request noLauncher(L"sync", L"A", String((folder_ / "none").c_str()));
  EXPECT_EQ(Send(noLauncher), 0);
  EXPECT_EQ(LogEntries(log_).back().rfind(L"WARNING: Message refused, launcher SorvoLauncher.exe is not in", 0), 0u);
  Request negative(L"sync", L"A", rootA_);
  negative.install_timeout = -30;
  EXPECT_EQ(Send(negative), 0);
  EXPECT_EQ(LogEntries(log_).back(), L"WARNING: Message refused, negative time-out: " + negative.ToString());
  // All three refused messages named A, so this one check shows that none of them registered it.
  EXPECT_FALSE(Registered(L"A"));

  // A running launcher (this process) is tracked once; the first check
  // waits its first-check period.
  Request sync(L"sync", L"A", rootA_);
  // The test's own process is certain to be running, which gives the tracker a real pid to follow.
  sync.pid = static_cast<std::uint32_t>(::getpid());
  log_.Clear();
  EXPECT_EQ(Send(sync), 1);
  // The repeated sync takes the update path: it is logged as an updated registration and starts no
  // second tracking, so tracked_op stays 1.
  EXPECT_EQ(Send(sync), 1);
  EXPECT_EQ(State(L"A").tracked_op, 1);
  EXPECT_EQ(State(L"A").time_to_call, 14400);
  const std::wstring tracking = L"Start proc tracking: pid=" + std::to_wstring(::getpid()) + L"; mode=; locUid=A; ";
  // Entries come back in log order, not in the order of the words asked for. Two syncs give five:
  // processing, registered and tracking for the first, processing and updated for the second.
  const std::vector<std::wstring> lines =
      Entries({L"Processing message", L"Start proc tracking", L"Registered", L"App registration"});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], L"Processing message: " + sync.ToString());
  EXPECT_EQ(lines[1], L"Registered new app. " + sync.ToAppInfo().ToString() + L" ");
  // Only the start is compared, as the entry may go on after the game's id.
  EXPECT_EQ(lines[2].rfind(tracking, 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], L"Processing message: " + sync.ToString());
  EXPECT_EQ(lines[4], L"App registration updated. " + sync.ToAppInfo().ToString() + L" ");
  // An unknown caller mode is registered but not adopted.
  Request unknownMode(L"sync", L"B", rootB_);
  // The parent is another live process that is not tracked yet, so if it stays untracked the mode
  // is the reason, not a dead or already known pid.
  unknownMode.pid = static_cast<std::uint32_t>(::getppid());
  unknownMode.mode = 1;
  EXPECT_EQ(Send(unknownMode), 1);
  EXPECT_EQ(State(L"B").tracked_op, 0);
  EXPECT_FALSE(Host().Tracker()->IsTracked(unknownMode.pid));

  // Disabled: the game leaves; the host's own upgraded game hands the role on.
  EXPECT_EQ(Send(Request(L"sync", L"B", rootB_, 0)), 1);
  EXPECT_FALSE(Registered(L"B"));
  Request own(L"sync", kHostUid, rootB_, 1);
  own.upgraded = true;
  EXPECT_EQ(Send(own), 1);
  EXPECT_EQ(Entries({L"Host's executable", L"Starting endgame"}),
            (std::vector<std::wstring>{L"Host's executable has been upgraded while host is in detached state",
                                       L"Starting endgame transfer..."}));

  // The last game leaves: the host closes, its icon goes, its launchers are no longer watched.
  log_.Clear();
  // Setting 1 cancels a registration just as setting 0 did for B.
  EXPECT_EQ(Send(Request(L"sync", L"A", rootA_, 1)), 1);
  const std::vector<std::wstring> ended = Entries({L"App registration canceled", L"Stop proc tracking", L"No registered"});
  ASSERT_EQ(ended.size(), 3u);
  EXPECT_EQ(ended[0], L"App registration canceled. " + sync.ToAppInfo().ToString() + L" ");
  EXPECT_EQ(ended[1].rfind(L"Stop proc tracking: pid=" + std::to_wstring(::getpid()) + L"; mode=; locUid=A; ", 0), 0u);
  EXPECT_EQ(ended[2], L"No registered apps left, closing.");
  // The sender gets its answer while the window still exists. The close waits in the queue until
  // DispatchPending runs it.
  EXPECT_FALSE(Host().IsDestroyed());
  loop_.DispatchPending();
  EXPECT_TRUE(Host().IsDestroyed());
  EXPECT_EQ(destroyed_, 1);
  EXPECT_EQ(shell_.calls.back().command, zm::impl::NIM_DELETE);
  EXPECT_EQ(Host().GetSafeHwnd(), 0u);
}

TEST_F(TrayWindowTest, StateMessages) {
  // A notification for an unknown game is logged and still answered 1, unlike a refused sync,
  // which gets 0.
  EXPECT_EQ(Send(Request(L"notify_update_available", L"A", rootA_)), 1);
  EXPECT_EQ(LogEntries(log_).back(), L"Notification message received for not registered app: " +
                                         Request(L"notify_update_available", L"A", rootA_).ToString());
  ASSERT_EQ(Send(Request(L"sync", L"A", rootA_, 2)), 1);
  ASSERT_EQ(Send(Request(L"sync", L"B", rootB_, 2)), 1);

  // Updates found: known, checked now, the install period.
  EXPECT_EQ(Send(Request(L"notify_update_available", L"A", rootA_)), 1);
  EXPECT_TRUE(State(L"A").has_updates);
  EXPECT_TRUE(State(L"A").last_check_time.has_value());
  EXPECT_EQ(State(L"A").time_to_call, 7200);
  // The countdown is set to 5 by hand so that a restart would show. A second report of known
  // updates must leave it at 5; going back to 7200 would let repeated reports put off the install
  // again and again.
  SetState(L"A", [](AppState& s) { s.time_to_call = 5; });
  EXPECT_EQ(Send(Request(L"notify_update_available", L"A", rootA_)), 1);
  EXPECT_EQ(State(L"A").time_to_call, 5);

  // Postponed: only a game with known updates, and never by a negative delay.
  Request delayed(L"notify_update_delayed", L"A", rootA_);
  delayed.force_op_timeout = 7200;
  EXPECT_EQ(Send(delayed), 1);
  // A postponement, unlike a repeated report, does replace the running countdown: 5 becomes 7200.
  EXPECT_EQ(State(L"A").time_to_call, 7200);
  EXPECT_TRUE(State(L"A").incomplete_install);
  delayed.locUid = L"B";
  EXPECT_EQ(Send(delayed), 1);
  // B has no known updates, so its 450 is not replaced by the 7200 in the message, although the
  // answer is 1.
  EXPECT_EQ(State(L"B").time_to_call, 450);
  EXPECT_FALSE(State(L"B").incomplete_install);
  delayed.force_op_timeout = -30;
  EXPECT_EQ(Send(delayed), 0);

  // A background launcher starts, and later installs the updates.
  Request started(L"notify_started", L"A", rootA_, 2);
  // Mode 2 leaves no balloon, while the same message with mode 3 does.
  started.mode = 2;
  EXPECT_EQ(Send(started), 1);
  EXPECT_EQ(Host().PendingBalloon(), nullptr);
  started.mode = 3;
  EXPECT_EQ(Send(started), 1);
  ASSERT_NE(Host().PendingBalloon(), nullptr);
  EXPECT_EQ(Host().PendingBalloon()->text, L"Installing updates...");
  EXPECT_EQ(Host().PendingBalloon()->logText, L"Caused by message. " + started.ToString());
  EXPECT_EQ(State(L"A").notification_flags, 2u);

  Request succeed(L"notify_update_succeed", L"A", rootA_);
  succeed.mode = 3;
  EXPECT_EQ(Send(succeed), 1);
  // The earlier steps left has_updates and incomplete_install set, so this shows them being
  // cleared. The flags go from 2 to 4, not to 6: the new value replaces the old one.
  const AppState done = State(L"A");
  EXPECT_FALSE(done.has_updates || done.incomplete_install || done.user_accepted_install);
  EXPECT_EQ(done.notification_flags, 4u);
  EXPECT_EQ(done.time_to_call, 14400);
  // No tick has run since the start message, so the finished text has taken the place of the
  // installing one that was still waiting.
  EXPECT_EQ(Host().PendingBalloon()->text, L"The update has finished installing.");
  // Nothing more to do once nothing is known.
  EXPECT_EQ(Send(succeed), 1);
  EXPECT_EQ(State(L"A").notification_flags, 4u);
}

TEST_F(TrayWindowTest, StaleStateMessagesOfARunningInstallerAreSkipped) {
  settings_->log_filtered_messages = true;
  // This process stands for the launcher that installed.
  Request sync(L"sync", L"A", rootA_, 2);
  sync.pid = static_cast<std::uint32_t>(::getpid());
  sync.mode = 3;
  ASSERT_EQ(Send(sync), 1);
  ASSERT_EQ(Send(Request(L"sync", L"B", rootB_, 2)), 1);
  // The success message carries the pid of the launcher that is still tracked. The host then sets
  // a filter for that game, which keeps late state messages from marking the finished updates as
  // available again.
  Request succeed(L"notify_update_succeed", L"A", rootA_);
  succeed.pid = sync.pid;
  EXPECT_EQ(Send(succeed), 1);
  // The filter's name ends in the game's id, so each game has its own and B is not held up by A's.
  const String filter = L"SkipOutofDateStateMessages_A";
  EXPECT_TRUE(Host().HasMessageFilter(filter));

  const Request available(L"notify_update_available", L"A", rootA_);
  // A blocked message is answered 1, so the sender sees no failure; only the log and the unchanged
  // state show that it was dropped.
  EXPECT_EQ(Send(available), 1);
  EXPECT_FALSE(State(L"A").has_updates);
  EXPECT_EQ(LogEntries(log_).back(), L"<<message_filter>> " + filter + L" blocked : " + available.ToString());
  // Other games and other messages pass.
  EXPECT_EQ(Send(Request(L"notify_update_available", L"B", rootB_)), 1);
  EXPECT_TRUE(State(L"B").has_updates);

  // The launcher ends: the game listens again.
  auto* record = new ProcTracker::ProcInfo;
  record->pid = sync.pid;
  record->locUid = L"A";
  record->mode = L"-background";
  Host().OnTrackedProcFinished(0x010000D1, record);
  EXPECT_FALSE(Host().HasMessageFilter(filter));
  EXPECT_EQ(State(L"A").tracked_op, 0);
  EXPECT_EQ(Send(available), 1);
  EXPECT_TRUE(State(L"A").has_updates);
}

TEST_F(TrayWindowTest, Shutdown) {
  ASSERT_EQ(Send(Request(L"sync", L"A", rootA_)), 1);
  ASSERT_EQ(Send(Request(L"sync", kHostUid, rootB_)), 1);
  // A game of another installation leaves; the host stays.
  Request shutdown(L"shutdown", L"A", String(), 1);
  EXPECT_EQ(Send(shutdown), 1);
  EXPECT_FALSE(Registered(L"A"));
  // Shutting down a game that has already left is answered 1 as well, so a launcher may repeat the
  // message.
  EXPECT_EQ(Send(shutdown), 1);
  // The queue is run before the check, because a close is carried out there and would otherwise go
  // unnoticed.
  loop_.DispatchPending();
  EXPECT_FALSE(Host().IsDestroyed());

  log_.Clear();
  // The host's own game is now the only one left, so its shutdown empties the registry and closes
  // the host.
  shutdown.locUid = kHostUid;
  EXPECT_EQ(Send(shutdown), 1);
  EXPECT_EQ(Entries({L"Processing", L"App registration canceled", L"No registered"}),
            (std::vector<std::wstring>{L"Processing message: " + shutdown.ToString(),
                                       L"App registration canceled. " +
                                           Request(L"sync", kHostUid, rootB_).ToAppInfo().ToString() + L" ",
                                       L"No registered apps left, closing."}));
  loop_.DispatchPending();
  EXPECT_TRUE(Host().IsDestroyed());
}

TEST_F(TrayWindowTest, BalloonsWaitForTheNextTick) {
  // The icon shows from the start with its tooltip.
  Host();
  ASSERT_FALSE(shell_.calls.empty());
  // Showing the icon takes several calls: the first adds it, and the tooltip is read from the
  // last.
  EXPECT_EQ(shell_.calls.front().command, zm::impl::NIM_ADD);
  EXPECT_EQ(shell_.calls.back().data.szTip, L"Velmora Game Updater");
  ASSERT_EQ(Send(Request(L"sync", L"A", rootA_, 2)), 1);
  SetState(L"A", [](AppState& s) { s.has_updates = true; });
  Request started(L"notify_started", L"A", rootA_, 2);
  started.mode = 3;
  ASSERT_EQ(Send(started), 1);
  ASSERT_NE(Host().PendingBalloon(), nullptr);
  // Counting from here shows that the tick makes exactly one call, the balloon, and does not send
  // the unchanged icon again.
  const std::size_t before = shell_.calls.size();
  Tick();
  EXPECT_EQ(Host().PendingBalloon(), nullptr);
  ASSERT_EQ(shell_.calls.size(), before + 1);
  EXPECT_EQ(shell_.calls.back().data.szInfoTitle, L"Sorvo");
  EXPECT_EQ(shell_.calls.back().data.szInfo, L"Installing updates...");
  // The entry is the waiting balloon's logText behind the words "Show balloon."
  EXPECT_EQ(LogEntries(log_).back(), L"Show balloon. Caused by message. " + started.ToString());
}

TEST_F(TrayWindowTest, ABalloonClickWithoutBalloon) {
  // A click reaches the window as the icon's registered message with the event as its last
  // argument. No balloon was shown, so there is no action to run and the host only warns.
  Host().PostMessage(zm::platform::RegisterMessageId(TrayItem::kInteractionMessageName), 0,
                     zm::impl::NIN_BALLOONUSERCLICK);
  loop_.DispatchPending();
  EXPECT_EQ(LogEntries(log_).back(),
            L"WARNING: Internal error. No handler has been found, when NIN_BALLOONUSERCLICK received");
}

}  // namespace
