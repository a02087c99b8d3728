/*
 * These tests drive an application registry through register, timer tick, state change and cancel,
 * and read back countdowns, due lists, display names and log lines. The fixture holds the clock
 * and the answer to the running-client query, so time passes only when a test moves it and calls
 * the timer. State changes go through a read-modify-write of the whole state record. Log checks
 * cover what was captured since the last clear, so the order of clear, action and check matters.
 */
#include "Tray/Games/AppRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "Tray/Messaging/IpcMessage.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/TrayTestSupport.h"
#include "support/TrayTexts.h"

namespace {

using zm::String;
using zm::testing::LogCapture;
using zm::testing::LogEntries;
using zm::testing::ScopedTraySettings;

// Builds a registration whose root is "/games/" plus the locUid, so two games differ in folder
// unless a test overrides the root. The default update value 3 is check only, while 2 is install,
// as the "update=install(2)" log text below shows.
AppInfo Game(const wchar_t* locUid, std::int32_t update = 3, std::int32_t firstCheck = 450,
             std::int32_t check = 14400, std::int32_t install = 7200) {
  AppInfo info;
  info.locUid = locUid;
  info.key = L"sorvo";
  info.root = String(L"/games/") + locUid;
  info.folder_name = locUid;
  info.title = L"Sorvo";
  info.protocol = 1;
  info.update = update;
  info.first_check_timeout = firstCheck;
  info.check_timeout = check;
  info.install_timeout = install;
  return info;
}

// A registry on a clock the test moves, with a process query the test answers.
class AppRegistryTest : public ::testing::Test {
 protected:

  // One timer tick per second.
  void Seconds(int count) {
    // Stepping second by second gives the registry a tick at each point, so a countdown that ends
    // midway, or an idle test that falls due midway, is handled at its own second and not in one
    // jump.
    for (int i = 0; i < count; ++i) {
      nowMs_ += 1000;
      registry_.OnTimer();
    }
  }
  std::int64_t TimeToCall(const wchar_t* locUid) { return registry_.GetAppState(locUid).time_to_call; }
  // Reads the record, changes one flag and writes the whole record back, so the countdown and
  // other flags keep their values. The game must be registered first, because SetState stores
  // nothing for an unknown locUid.
  void Set(const wchar_t* locUid, bool AppState::*flag, bool value = true) {
    AppState state = registry_.GetAppState(locUid);
    state.*flag = value;
    registry_.SetState(state, locUid);
  }
  void SetTime(const wchar_t* locUid, std::int64_t seconds) {
    AppState state = registry_.GetAppState(locUid);
    state.time_to_call = seconds;
    registry_.SetState(state, locUid);
  }

  ScopedTraySettings settings_;
  LogCapture log_;
  // The clock, the answer and the counter are declared ahead of the registry because members are
  // initialized in that order, and the registry's callbacks read them through this.
  std::uint64_t nowMs_ = 5000000;
  bool clientRuns_ = false;
  zm::win32::HRESULT queryResult_ = 0;
  int queries_ = 0;
  // Both callbacks read the fixture's members at the moment of the call, so a test changes the
  // time or the answer simply by assigning to the member.
  AppRegistry registry_{[this] { return nowMs_; },
                        [this](bool& found) {
                          ++queries_;
                          found = clientRuns_;
                          return queryResult_;
                        }};
};

TEST_F(AppRegistryTest, FirstCheckThenThePeriodsAndTheirLogLines) {
  // The first check period is the default 450, so 449 ticks leave 1 and the game is not yet due;
  // the next tick makes it due.
  registry_.Register(Game(L"A", 2));
  Seconds(449);
  EXPECT_EQ(TimeToCall(L"A"), 1);
  EXPECT_EQ(registry_.GetNextDueApp(), L"");
  Seconds(1);
  EXPECT_EQ(registry_.GetDueApps(), std::list<String>{L"A"});
  // The countdown stops at 0 and does not go negative, and the game stays due until something
  // resets it.
  Seconds(5);
  EXPECT_EQ(TimeToCall(L"A"), 0);

  // A new registration restarts the check period, never the first one.
  registry_.Register(Game(L"A", 2));
  EXPECT_EQ(TimeToCall(L"A"), 14400);
  EXPECT_EQ(registry_.GetNextDueApp(), L"");
  // Known updates and setting install: the install period.
  Set(L"A", &AppState::has_updates);
  registry_.ResetTimeToCall(L"A");
  EXPECT_EQ(TimeToCall(L"A"), 7200);
  // Registering again keeps the stored state: has_updates is still set, so the period is again the
  // 7200 of the install time-out and not the 14400 of the check time-out.
  registry_.Register(Game(L"A", 2));
  EXPECT_EQ(TimeToCall(L"A"), 7200);
  registry_.Cancel(L"A");
  // The second cancel finds nothing to remove and writes no line, which is why the expected log
  // holds a single "canceled" entry.
  registry_.Cancel(L"A");

  const String info =
      L"key=sorvo; locUid=A; protocol=1; update=install(2); install_timeout=7200; check_timeout=14400; "
      L"first_check_timeout=450; title=Sorvo; root=/games/A ";
  EXPECT_EQ(LogEntries(log_), (std::vector<std::wstring>{L"Registered new app. " + info,
                                                         L"App registration updated. " + info,
                                                         L"App registration updated. " + info,
                                                         L"App registration canceled. " + info}));
  EXPECT_FALSE(registry_.IsRegistered(L"A"));
  // An unregistered game still yields an info record, one whose update value is 4.
  EXPECT_EQ(registry_.GetAppInfo(L"A").update, 4);
}

TEST_F(AppRegistryTest, WhichGamesCountAndWhichAreDue) {
  registry_.Register(Game(L"A", 3, 10));
  registry_.Register(Game(L"B", 2, 10));
  registry_.Register(Game(L"C", 2, 10));
  // Known updates while set to check: it reaches 0 but waits for the user.
  Set(L"A", &AppState::has_updates);
  Seconds(10);
  EXPECT_EQ(TimeToCall(L"A"), 0);
  EXPECT_EQ(registry_.GetDueApps(), (std::list<String>{L"B", L"C"}));
  EXPECT_EQ(registry_.GetNextDueApp(), L"B");

  // A broken game neither counts nor is due.
  SetTime(L"B", 5);
  Set(L"B", &AppState::broken);
  Seconds(5);
  EXPECT_EQ(TimeToCall(L"B"), 5);
  EXPECT_EQ(registry_.GetDueApps(), std::list<String>{L"C"});
  Set(L"B", &AppState::broken, false);

  // Only the games with an incomplete installation count down and are due.
  SetTime(L"B", 20);
  SetTime(L"C", 20);
  Set(L"C", &AppState::incomplete_install);
  Seconds(20);
  EXPECT_EQ(TimeToCall(L"B"), 20);
  EXPECT_EQ(TimeToCall(L"C"), 0);
  EXPECT_EQ(registry_.GetDueApps(), std::list<String>{L"C"});

  // A tracked operation holds every game.
  AppState state = registry_.GetAppState(L"A");
  state.tracked_op = 1;
  registry_.SetState(state, L"A");
  EXPECT_TRUE(registry_.HasTrackedOperations());
  EXPECT_TRUE(registry_.GetDueApps().empty());
  SetTime(L"C", 3);
  Seconds(3);
  EXPECT_EQ(TimeToCall(L"C"), 3);
}

TEST_F(AppRegistryTest, AnIncompleteInstallationNeverComesSooner) {
  registry_.Register(Game(L"A", 3, 10, 14400));
  // 20000 is longer than the check period of 14400. With the incomplete flag set, a reset keeps
  // the longer remaining time; once the flag is cleared, the same reset brings it down to 14400.
  SetTime(L"A", 20000);
  Set(L"A", &AppState::incomplete_install);
  registry_.ResetTimeToCall(L"A");
  EXPECT_EQ(TimeToCall(L"A"), 20000);
  Set(L"A", &AppState::incomplete_install, false);
  registry_.ResetTimeToCall(L"A");
  EXPECT_EQ(TimeToCall(L"A"), 14400);
}

TEST_F(AppRegistryTest, SecondsAreWholeSecondsOfTheTickSource) {
  registry_.Register(Game(L"A", 3, 100));
  // A tick 999 ms after the start has not completed a second, so nothing is taken off.
  nowMs_ += 999;
  registry_.OnTimer();
  EXPECT_EQ(TimeToCall(L"A"), 100);
  // A late timer counts every second it missed.
  nowMs_ += 3001;
  registry_.OnTimer();
  EXPECT_EQ(TimeToCall(L"A"), 96);
  // A clock that went back only moves the reference.
  nowMs_ -= 50000;
  registry_.OnTimer();
  EXPECT_EQ(TimeToCall(L"A"), 96);
  // Counting resumes from the lower clock value at once, without waiting for the clock to regain
  // the 50 seconds it lost.
  Seconds(1);
  EXPECT_EQ(TimeToCall(L"A"), 95);
}

TEST_F(AppRegistryTest, WaitingForIdle) {
  settings_->idle_check_period = 10;
  registry_.Register(Game(L"A", 3, 5, 600));
  registry_.Register(Game(L"B", 3, 50, 900));
  clientRuns_ = true;
  // A's first check period is 5 seconds, so after four ticks it has 1 left and the running-client
  // query is not made.
  Seconds(4);
  // Nothing due: nobody asks.
  EXPECT_EQ(queries_, 0);
  log_.Clear();
  // On the fifth tick A falls due, the query reports a running client, and the registry starts
  // waiting. B is reset along with A, although it still had 45 seconds of its first period to go.
  Seconds(1);
  EXPECT_EQ(queries_, 1);
  EXPECT_TRUE(registry_.IsWaitingForIdle());
  EXPECT_EQ(LogEntries(log_), (std::vector<std::wstring>{L"Applications are not IDLE. Skip operations",
                                                         L"Start waiting for system to become IDLE, check period: 10"}));
  // Every game starts its full period again, which stands still while waiting.
  EXPECT_EQ(TimeToCall(L"A"), 600);
  EXPECT_EQ(TimeToCall(L"B"), 900);
  EXPECT_TRUE(registry_.GetDueApps().empty());

  // Tested again every 10 seconds, without further lines.
  Seconds(9);
  EXPECT_EQ(queries_, 1);
  Seconds(1);
  EXPECT_EQ(queries_, 2);
  // Twenty more seconds hold two test periods of 10, which takes the query count from 2 to 4.
  Seconds(20);
  EXPECT_EQ(queries_, 4);
  EXPECT_EQ(log_.Lines().size(), 2u);
  EXPECT_EQ(TimeToCall(L"A"), 600);

  clientRuns_ = false;
  // The tick that ends the waiting takes nothing off the countdowns: A is still at 600 here, and
  // the next tick makes it 599.
  Seconds(10);
  EXPECT_FALSE(registry_.IsWaitingForIdle());
  EXPECT_EQ(LogEntries(log_).back(), L"Stop waiting for system to become IDLE");
  // The periods run down from here.
  Seconds(1);
  EXPECT_EQ(TimeToCall(L"A"), 599);

  // A failing query counts as a running game.
  SetTime(L"A", 1);
  queryResult_ = static_cast<zm::win32::HRESULT>(0x80070005);
  log_.Clear();
  Seconds(1);
  EXPECT_TRUE(registry_.IsWaitingForIdle());
  EXPECT_EQ(LogEntries(log_).front(),
            L"ERROR: Failed to check known running applications. Error(0x80070005): Permission denied");
}

TEST_F(AppRegistryTest, DisplayNames) {
  // Registration order differs from locUid order, and two games share the title "Alpha", so the
  // checks show both how the list is sorted and how equal titles are told apart.
  const struct {
    const wchar_t* locUid;
    const wchar_t* key;
    const wchar_t* title;
    const wchar_t* root;
  } games[] = {{L"3", L"sorvo", L"Beta", L"C:\\Beta"},
               {L"1", L"sorvo", L"Alpha", L"C:\\Games\\Alpha"},
               {L"2", L"sorvo", L"Alpha", L"D:\\Alpha2\\"}};
  zm::ipc::protocol_v1::Message message;
  for (const auto& game : games) {
    message.locUid = game.locUid;
    message.key = game.key;
    message.title = game.title;
    message.root = game.root;
    message.update = 3;
    registry_.Register(message.ToAppInfo());
  }
  EXPECT_EQ(registry_.GetOrderedLocUids(), (std::list<String>{L"3", L"1", L"2"}));
  // One shared title puts the folder name behind every game's title, including "Beta", whose own
  // title is unique. The trailing separator in the second Alpha's root does not end up in its
  // name.
  EXPECT_EQ(registry_.GetDisplayName(L"1"), L"Alpha (Alpha)");
  EXPECT_EQ(registry_.GetDisplayName(L"2"), L"Alpha (Alpha2)");
  EXPECT_EQ(registry_.GetDisplayName(L"3"), L"Beta (Beta)");
  EXPECT_EQ(registry_.GetDisplayName(L"none"), L"");

  // Distinct titles stay bare; native folders end at their last part too.
  registry_.Cancel(L"2");
  // Only the folder name comes from the message; the root stays "/games/4", and that is what
  // places this game first in the final order.
  AppInfo linux = Game(L"4");
  message.root = L"/home/u/Games/Sorvo//";
  linux.folder_name = message.ToAppInfo().folder_name;
  EXPECT_EQ(linux.folder_name, L"Sorvo");
  registry_.Register(linux);
  EXPECT_EQ(registry_.GetDisplayName(L"1"), L"Alpha");
  EXPECT_EQ(registry_.GetDisplayName(L"4"), L"Sorvo");
  // Ordered by key, then folder, by code unit ("/" before "C").
  EXPECT_EQ(registry_.GetOrderedLocUids(), (std::list<String>{L"4", L"3", L"1"}));
}

TEST_F(AppRegistryTest, TwoRegistrationsOfOneKeyAndFolderCollapse) {
  AppInfo first = Game(L"A", 3, 5);
  AppInfo second = Game(L"B", 3, 5);
  // Same key and same root make the two registrations one entry in the ordered list, although B
  // keeps its own state and still reports its untouched 5 seconds.
  second.root = first.root;
  registry_.Register(first);
  registry_.Register(second);
  EXPECT_EQ(registry_.GetOrderedLocUids(), std::list<String>{L"A"});
  // The collapsed game takes part in the countdown no more.
  Seconds(5);
  EXPECT_EQ(TimeToCall(L"A"), 0);
  EXPECT_EQ(TimeToCall(L"B"), 5);
  EXPECT_EQ(registry_.GetDueApps(), std::list<String>{L"A"});
}

TEST_F(AppRegistryTest, MessagesBecomeRegistrations) {
  // The texts and the known list are loaded before converting, since the message carries no title
  // and the one expected below has to be looked up from its key.
  zm::testing::LoadTrayTextsOnce();
  KnownApps::Instance()->Load();
  zm::ipc::protocol_v1::Message message;
  message.key = L"sorvo";
  message.locUid = L"uid";
  message.root = L"\\\\";
  message.check_timeout = 600;
  message.first_check_timeout = 450;
  const struct {
    std::int32_t update;
    std::int32_t kept;
  } updates[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {9, 4}, {-1, 4}};
  for (const auto& u : updates) {
    message.update = u.update;
    EXPECT_EQ(message.ToAppInfo().update, u.kept) << u.update;
  }
  const AppInfo info = message.ToAppInfo();
  // An empty title is the game's own; a folder of separators alone has no name.
  EXPECT_EQ(info.title, L"Sorvo");
  EXPECT_EQ(info.folder_name, L"");
  EXPECT_EQ(info.protocol, 1);
  // The host's own start without a caller waits the first-check period.
  settings_->started_without_caller = false;
  // With the flag off, the check period of 600 replaces the 450 sent in the message.
  EXPECT_EQ(message.ToAppInfo().first_check_timeout, 600);
  settings_->started_without_caller = true;
  EXPECT_EQ(message.ToAppInfo().first_check_timeout, 450);
}

TEST_F(AppRegistryTest, StateRecordsAndTheDump) {
  EXPECT_EQ(registry_.DumpState(), L"AppRegistry State: No apps");
  // A new state record takes its acceptance flag from the confirmation setting when it is
  // constructed: without confirmation, installing counts as accepted from the start.
  settings_->install_confirmation = false;
  EXPECT_TRUE(AppState().user_accepted_install);
  settings_->install_confirmation = true;
  EXPECT_FALSE(AppState().user_accepted_install);

  registry_.Register(Game(L"A", 3, 5));
  AppState state = registry_.GetAppState(L"A");
  state.notification_flags = 0x1f;
  // A count below zero is reported as a warning but still stored, as the dump further down shows.
  state.tracked_op = -1;
  settings_->log_app_state = true;
  log_.Clear();
  registry_.SetState(state, L"A");
  const String stateText =
      L"time_to_call=5; has_updates=0; tracked_op=-1; incomplete_install=0; user_accepted_install=0; broken=0; "
      L"notification_flags: 0x1f";
  // Building the same game again gives the expected text without reading it back from the
  // registry.
  const String infoText = Game(L"A", 3, 5).ToString();
  EXPECT_EQ(LogEntries(log_),
            (std::vector<std::wstring>{L"WARNING: Internal error. unsynchronized tracking: A " + stateText,
                                       L"<<app_state>> " + stateText + L" || " + infoText}));
  EXPECT_EQ(registry_.DumpState(), L"\r\nAppRegistry State:\r\nwaiting for IDLE: 0\r\n" + infoText + L"; " +
                                       stateText + L"; display_name=Sorvo\r\n");
  // Nothing is stored for a game that is not registered.
  registry_.SetState(state, L"B");
  registry_.ResetTimeToCall(L"B");
  EXPECT_FALSE(registry_.IsRegistered(L"B"));
  EXPECT_EQ(registry_.GetAppState(L"B").tracked_op, 0);
}

}  // namespace
