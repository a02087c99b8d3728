// A host in the test's process running real launcher processes (copies of
// the fake launcher) on a clock the test moves: check-only and background
// runs, how each exit word is judged, the installation alert's outcomes,
// the IDLE wait, adopted launchers, balloons and broken games.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Platform/Messages/MessageIds.h"
#include "Tray/HostWindow/TrayHostFixture.h"
#include "Tray/Icon/TrayItem.h"
#include "support/Processes/ChildProcess.h"
#include "support/Processes/FakeLauncher.h"

namespace {

using zm::String;
using zm::testing::ChildProcess;
using zm::testing::FakeLauncher;
using zm::testing::LogEntries;
using zm::testing::ScriptedDialogs;

// Result words the fake launcher is planned to end with. The log shows them in hex: check results
// in lower case (0x010c8091), background results in upper case (0x010000C4), so an expected log
// text must use the matching case.
constexpr std::uint32_t kUpToDate = 0x01064091;
constexpr std::uint32_t kUpdatesExist = 0x010C8091;
constexpr std::uint32_t kCheckFailed = 0x01190091;
constexpr std::uint32_t kCheckInterrupted = 0x0112C092;
constexpr std::uint32_t kUserStartedGame = 0x010000C4;
constexpr std::uint32_t kOperationFinished = 0x010000D1;

// The folder the test itself runs in, which a launcher started for a check inherits. When getcwd
// fails this is an empty string, and the comparison fails instead of reading a null pointer.
std::string CurrentFolder() {
  char folder[4096] = {0};
  return ::getcwd(folder, sizeof folder) ? folder : "";
}

// Adds games with a real launcher file to the fixture. A test adds a game, registers it by
// message, moves the clock with Tick to make the host start something, and then waits with Settled
// before it looks at runs, state or log.
class TrayHostTest : public zm::testing::TrayHostFixture {
 protected:
  struct Game {
    String locUid;
    String root;
    std::unique_ptr<FakeLauncher> launcher;
  };

  // Only puts the launcher in place; the host knows nothing of the game until Register or a
  // request is sent. The returned reference stays valid when more games are added, because the
  // vector holds pointers and a Game itself does not move.
  Game& AddGame(const wchar_t* locUid, std::uint32_t word = kUpToDate) {
    auto game = std::make_unique<Game>();
    game->locUid = locUid;
    const std::filesystem::path root = folder_ / String(locUid).ToUtf8();
    game->root = String(root.c_str());
    game->launcher = std::make_unique<FakeLauncher>(FAKE_LAUNCHER, root, "SorvoLauncher.exe");
    Plan(*game, word);
    games_.push_back(std::move(game));
    return *games_.back();
  }
  // The word is written in decimal, so kOperationFinished (0x010000D1) becomes "word 16777425". A
  // test that also needs the run to last writes its own plan with a wait_for line.
  static void Plan(const Game& game, std::uint32_t word) {
    game.launcher->Plan("word " + std::to_string(word) + "\n");
  }

  // Registered as the game's launcher does it; first: seconds to the first check.
  void Register(const Game& game, std::int32_t update, std::int32_t first = 450, std::int32_t install = 7200) {
    // The check period stays at the 14400 that Request sets, which is where the expected
    // countdowns of 14400 come from; a test that needs another period builds its own Request.
    Request sync(L"sync", game.locUid, game.root, update);
    sync.first_check_timeout = first;
    sync.install_timeout = install;
    // A failed assertion leaves only this helper, not the test that called it, so the test would
    // go on with an unregistered game.
    ASSERT_EQ(Send(sync), 1);
  }

  // Until the game's runs have ended and been judged.
  bool Settled(const Game& game) {
    // Both conditions also hold before anything has started, so call this only after the tick that
    // starts the run. It waits in real time and does not move the test's clock: countdowns read
    // afterwards are exact.
    return RunUntil([&] { return State(game.locUid).tracked_op == 0 && Host().Tracker()->GetTrackedProcs().empty(); });
  }

  // Games stay alive when a test resets the host between cases. TearDown also drops the host
  // first, so the launchers outlast it.
  std::vector<std::unique_ptr<Game>> games_;
};

// Each row is a word, the update setting, and what must follow. The same word kUpdatesExist gives
// a balloon and a full period of 14400 with setting 3, but a countdown of 0 and no balloon with
// setting 2.
TEST_F(TrayHostTest, ACheckAfterTheFirstCheckPeriodAndEachResultJudged) {
  const struct {
    std::uint32_t word;
    std::int32_t update;
    const wchar_t* status;
    bool hasUpdates;
    std::int64_t timeToCall;
    const wchar_t* balloon;
  } cases[] = {
      {kUpToDate, 3, L"Exit status: up to date. Code: 0x01064091", false, 14400, nullptr},
      {kUpdatesExist, 3, L"Exit status: updates exist. Code: 0x010c8091", true, 14400, L"Update available"},
      {kUpdatesExist, 2, L"Exit status: updates exist. Code: 0x010c8091", true, 0, nullptr},
      {kCheckFailed, 2, L"Exit status: check failed. Code: 0x01190091", false, 14400, nullptr},
      {kCheckInterrupted, 3, L"Exit status: check interrupted. Code: 0x0112c092", false, 14400, nullptr},
      {0x00000080, 3, L"Exit status: undefined. Code: 0x00000080", false, 14400, nullptr},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A new host is made when Register next sends a message. With the log cleared too, the line
    // counts and the pending balloon below belong to this case alone.
    host_.reset();
    log_.Clear();
    const Game& game = AddGame((L"G" + std::to_wstring(index++)).c_str(), c.word);
    Register(game, c.update);
    // One second short of the 450 that Register sends by default; the single tick after it makes
    // the check due.
    Tick(449);
    EXPECT_TRUE(game.launcher->Runs().empty());
    Tick();
    ASSERT_TRUE(Settled(game));

    const std::vector<zm::testing::FakeLauncherRun> runs = game.launcher->Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"-check_updates", "-protocol", "1"}));
    // A check runs in the host's own working folder, unlike a start from a balloon click, which
    // runs in the game's folder.
    EXPECT_EQ(runs[0].cwd, CurrentFolder());
    const String path = game.root + L"/SorvoLauncher";
    const String pid = std::to_wstring(runs[0].pid);
    // The prefix "Start proc" matches both the command line and the start of tracking, which makes
    // five lines from four prefixes.
    const std::vector<std::wstring> lines = Entries({L"Starting", L"Start proc", L"Stop proc", L"Check updates"});
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], L"Starting check updates operation for locUid=" + game.locUid);
    EXPECT_EQ(lines[1], L"Start proc: " + path + L" -check_updates -protocol 1");
    // rfind with position 0 can only match at the start, so this compares a prefix and leaves the
    // rest of the line open.
    EXPECT_EQ(lines[2].rfind(L"Start proc tracking: pid=" + pid + L"; mode=-check_updates; locUid=" + game.locUid, 0),
              0u);
    EXPECT_EQ(lines[3].rfind(L"Stop proc tracking: pid=" + pid, 0), 0u);
    EXPECT_EQ(lines[4], String(L"Check updates operation finished. ") + c.status);

    const AppState state = State(game.locUid);
    EXPECT_EQ(state.has_updates, c.hasUpdates);
    EXPECT_EQ(state.time_to_call, c.timeToCall);
    EXPECT_TRUE(state.last_check_time.has_value());
    // Without a pending balloon both sides become empty strings, so a row with nullptr also proves
    // that no balloon was raised.
    EXPECT_EQ(Host().PendingBalloon() ? Host().PendingBalloon()->text : String(), String(c.balloon ? c.balloon : L""));
    if (c.balloon) {
      EXPECT_EQ(state.notification_flags, 1u);
    }
    if (c.timeToCall == 0) {
      // Set to install and confirmation needed: the question comes next.
      Tick();
      EXPECT_EQ(LogEntries(log_).back(), L"Starting installation request for locUid=" + game.locUid);
      EXPECT_EQ(dialogs_->answer->shown, true);
      // The open question already counts as the game's tracked operation, before any launcher has
      // been started.
      EXPECT_EQ(State(game.locUid).tracked_op, 1);
    }
  }
}

TEST_F(TrayHostTest, TwoGamesDueTogetherRunOneAfterTheOther) {
  const Game& first = AddGame(L"A");
  const Game& second = AddGame(L"B");
  Register(first, 3, 5);
  Register(second, 3, 5);
  // The first run lasts until the test lets it end.
  const std::string release = (folder_ / "release").string();
  // Must be written before the tick that starts the run. It keeps A running while B is due as
  // well.
  first.launcher->Plan("word " + std::to_string(kUpToDate) + "\nwait_for " + release + "\n");
  Tick(5);
  // Both countdowns of 5 end in this same tick, yet only A is started.
  EXPECT_EQ(Entries({L"Starting"}), std::vector<std::wstring>{L"Starting check updates operation for locUid=A"});
  Tick(3);
  EXPECT_TRUE(second.launcher->Runs().empty());
  zm::testing::WriteBytes(release, "");
  ASSERT_TRUE(Settled(first));
  // Waiting for A did not move the clock, so B needs this tick to get its turn.
  Tick();
  ASSERT_TRUE(Settled(second));
  EXPECT_EQ(second.launcher->Runs().size(), 1u);
  EXPECT_EQ(first.launcher->Runs().size(), 1u);
}

TEST_F(TrayHostTest, AnInterruptedBackgroundRunIsRetriedAfterItsPeriod) {
  const Game& game = AddGame(L"G", kUserStartedGame);
  const Game& other = AddGame(L"H");
  // The interrupted run lasts until the test lets it end: ticks while it
  // runs count for nothing.
  const std::string release = (folder_ / "release").string();
  // Replaces the plan from AddGame, since a run that ended at once could not show that its ticks
  // are ignored.
  game.launcher->Plan("word " + std::to_string(kUserStartedGame) + "\nwait_for " + release + "\n");
  Register(game, 2, 450, 30);
  Register(other, 3, 450);
  // With setting 2 the countdown becomes the install period of 30 instead of the 450 to the first
  // check.
  Request available(L"notify_update_available", game.locUid, game.root, 2);
  ASSERT_EQ(Send(available), 1);
  EXPECT_EQ(State(game.locUid).time_to_call, 30);

  Tick(30);
  EXPECT_EQ(LogEntries(log_).back(), L"Starting installation request for locUid=G");
  dialogs_->answer->result = InstallAlert::kAccepted;
  Tick(5);
  EXPECT_EQ(Entries({L"Installation accepted", L"Starting background"}),
            (std::vector<std::wstring>{L"Installation accepted by user", L"Starting background update for locUid=G"}));
  // A background run restarts every game's countdown.
  EXPECT_EQ(State(other.locUid).time_to_call, 14400);
  zm::testing::WriteBytes(release, "");
  ASSERT_TRUE(Settled(game));
  EXPECT_EQ(LogEntries(log_).back(),
            L"Background update finished in incomplete state. Mode: background; Reason: user started game; "
            L"Code: 0x010000C4 Retry in 30 seconds");
  AppState state = State(game.locUid);
  EXPECT_TRUE(state.incomplete_install);
  // The acceptance is used up by the interrupted run, which is why the retry below has to ask
  // again.
  EXPECT_FALSE(state.user_accepted_install);
  EXPECT_EQ(state.time_to_call, 30);

  // Only the incomplete game counts down; its retry asks again.
  Plan(game, kOperationFinished);
  // The countdown goes from 30 to 1 here, so the second alert may only come with the next tick.
  Tick(29);
  EXPECT_EQ(dialogs_->alerts, 1);
  EXPECT_EQ(State(other.locUid).time_to_call, 14400);
  Tick();
  EXPECT_EQ(dialogs_->alerts, 2);
  // An alert that runs out counts as consent: the run starts just as after a click.
  dialogs_->answer->result = InstallAlert::kTimedOut;
  Tick();
  EXPECT_EQ(Entries({L"Installation accepted"}).back(), L"Installation accepted due to alert timeout");
  ASSERT_TRUE(Settled(game));
  EXPECT_EQ(LogEntries(log_).back(),
            L"Background update finished. Mode: background; Reason: operation finished; Code: 0x010000D1");
  state = State(game.locUid);
  EXPECT_FALSE(state.incomplete_install);
  EXPECT_FALSE(state.user_accepted_install);
  // The launcher's own "notify_update_succeed" clears the updates, not the host.
  EXPECT_TRUE(state.has_updates);
  const std::vector<zm::testing::FakeLauncherRun> runs = game.launcher->Runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) EXPECT_EQ(run.args, (std::vector<std::string>{"-background", "-protocol", "1"}));
}

TEST_F(TrayHostTest, ARunningGameClientDefersTheRun) {
  const std::string release = (folder_ / "release").string();
  // The client lies in a folder of its own and belongs to no registered game. RunningClients finds
  // it by its file name and by its path below the test's folder.
  FakeLauncher client(FAKE_LAUNCHER, folder_ / "client", "sorvo.exe");
  client.Plan("wait_for " + release + "\n");
  ChildProcess running({client.path().string()});
  // Waits until the client has recorded its run, so that the host's query cannot come too early
  // and miss it.
  ASSERT_TRUE(RunUntil([&] { return !client.Runs().empty(); }));

  const Game& game = AddGame(L"G");
  Request sync(L"sync", game.locUid, game.root, 3);
  sync.first_check_timeout = 3;
  sync.check_timeout = 20;
  ASSERT_EQ(Send(sync), 1);
  log_.Clear();
  Tick(3);
  EXPECT_EQ(LogEntries(log_), (std::vector<std::wstring>{L"Applications are not IDLE. Skip operations",
                                                         L"Start waiting for system to become IDLE, check period: 10"}));
  // The skipped check is not kept due: the countdown starts again from the check period of 20.
  EXPECT_EQ(State(game.locUid).time_to_call, 20);
  Tick(15);
  // Still the two lines from before: the wait goes on without logging again.
  EXPECT_EQ(log_.Lines().size(), 2u);

  zm::testing::WriteBytes(release, "");
  // The wait status carries the exit code in its second byte, so this is a normal end with code
  // 0x11 and not a death by signal.
  EXPECT_EQ(running.Wait(), 0x11 << 8);
  // These 5 seconds and the 15 before add up to two check periods of 10, enough for the host to
  // notice that the client has gone.
  Tick(5);
  EXPECT_EQ(LogEntries(log_).back(), L"Stop waiting for system to become IDLE");
  // The end of the wait starts nothing by itself; the check comes only after the countdown in the
  // next 20 seconds.
  EXPECT_TRUE(game.launcher->Runs().empty());
  Tick(20);
  EXPECT_EQ(Entries({L"Starting"}), std::vector<std::wstring>{L"Starting check updates operation for locUid=G"});
  ASSERT_TRUE(Settled(game));
  EXPECT_EQ(game.launcher->Runs().size(), 1u);
}

TEST_F(TrayHostTest, TheInstallationAlertsOutcomes) {
  const std::string release = (folder_ / "release").string();
  FakeLauncher client(FAKE_LAUNCHER, folder_ / "client", "sorvo.exe");
  client.Plan("wait_for " + release + "\n");
  const struct {
    int result;
    bool clientRuns;
    const wchar_t* line;
    // The process query fails when the answer comes: taken for a running game.
    bool queryFails = false;
  } cases[] = {
      {InstallAlert::kClosed, false, nullptr},
      {InstallAlert::kPostponed, false, L"Installation delayed on 3600 sec"},
      {InstallAlert::kAccepted, true, L"System is not IDLE, skip operation"},
      {InstallAlert::kTimedOut, false, L"Starting background update for locUid=G3"},
      {InstallAlert::kAccepted, false, L"System is not IDLE, skip operation", true},
  };
  // The rows' order matters: the index makes the names G0 to G4, and the expected texts mention G1
  // for the postponed row and G3 for the timed-out one.
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    host_.reset();
    log_.Clear();
    const Game& game = AddGame((L"G" + std::to_wstring(index++)).c_str(), kOperationFinished);
    Register(game, 2);
    SetState(game.locUid, [](AppState& s) {
      s.has_updates = true;
      s.time_to_call = 0;
    });
    Tick();
    ASSERT_EQ(State(game.locUid).tracked_op, 1);
    std::unique_ptr<ChildProcess> running;
    if (c.clientRuns) {
      running = std::make_unique<ChildProcess>(std::vector<std::string>{client.path().string()});
      // Asks the same query the host uses, so the client is sure to be visible to the tick that
      // takes the answer.
      ASSERT_TRUE(RunUntil([&] {
        bool found = false;
        RunningClients(found);
        return found;
      }));
    }
    dialogs_->answer->result = c.result;
    dialogs_->answer->delay = 3600;
    // Set only now, so that the alert itself was opened with a working query and the failure meets
    // just the user's answer.
    if (c.queryFails) queryResult_ = zm::win32::E_FAIL;
    Tick();
    queryResult_ = 0;
    if (c.line) {
      EXPECT_TRUE(log_.Has(c.line)) << c.line;
    }
    const AppState state = State(game.locUid);
    switch (c.result) {
      // The outcome comes first in a tick, the countdown after it.
      case InstallAlert::kClosed:
        EXPECT_EQ(state.tracked_op, 0);
        // The install period of 7200 is set again and the same tick then counts one second off;
        // the postponed case gets 3599 from its delay of 3600 in the same way.
        EXPECT_EQ(state.time_to_call, 7199);
        EXPECT_TRUE(game.launcher->Runs().empty());
        break;
      case InstallAlert::kPostponed:
        EXPECT_EQ(state.time_to_call, 3599);
        EXPECT_TRUE(state.incomplete_install);
        // The host passes the user's delay through the same message handling as a notification
        // sent by a launcher.
        EXPECT_TRUE(log_.Has(L"Processing message: protocol=1; type=notify_update_delayed; key=sorvo; locUid=G1;"));
        break;
      // Reached by two rows, the running client and the failed query; both must drop the
      // acceptance and tell the user.
      case InstallAlert::kAccepted:
        EXPECT_FALSE(state.user_accepted_install);
        ASSERT_NE(Host().PendingBalloon(), nullptr);
        EXPECT_EQ(Host().PendingBalloon()->text, L"Update installation postponed.");
        EXPECT_EQ(Host().PendingBalloon()->logText, L"Caused by idle check. ");
        EXPECT_TRUE(game.launcher->Runs().empty());
        break;
      default:
        ASSERT_TRUE(Settled(game));
        EXPECT_EQ(game.launcher->Runs().size(), 1u);
    }
    if (running) {
      zm::testing::WriteBytes(release, "");
      running->Wait();
      // A leftover file would let a later client with the same plan end at once.
      std::filesystem::remove(release);
    }
  }
}

TEST_F(TrayHostTest, AnAdoptedLauncherHoldsEveryGameUntilItEnds) {
  const Game& game = AddGame(L"G");
  // Started by the user, not by the host: it is no child of ours.
  const std::string release = (folder_ / "release").string();
  game.launcher->Plan("detach\nwait_for " + release + "\n");
  ChildProcess starter({game.launcher->path().string()});
  EXPECT_EQ(starter.Wait(), 0);
  ASSERT_TRUE(RunUntil([&] { return !game.launcher->Runs().empty(); }));
  const auto pid = static_cast<std::uint32_t>(game.launcher->Runs()[0].pid);

  Request sync(L"sync", game.locUid, game.root, 3);
  sync.first_check_timeout = 3;
  sync.pid = pid;
  ASSERT_EQ(Send(sync), 1);
  EXPECT_TRUE(Host().Tracker()->IsTracked(pid));
  EXPECT_EQ(State(game.locUid).tracked_op, 1);
  Tick(10);
  // Ten seconds have passed and the countdown still stands at its first 3, because the adopted
  // launcher holds it.
  EXPECT_EQ(State(game.locUid).time_to_call, 3);
  EXPECT_EQ(game.launcher->Runs().size(), 1u);

  // Meant for the check the host starts itself, three ticks after the adopted launcher has ended.
  Plan(game, kUpToDate);
  zm::testing::WriteBytes(release, "");
  ASSERT_TRUE(Settled(game));
  EXPECT_EQ(LogEntries(log_).back(), L"Default update finished. Reason: operation finished; Code: 0x01000011");
  Tick(3);
  ASSERT_TRUE(Settled(game));
  EXPECT_EQ(game.launcher->Runs().size(), 2u);
}

TEST_F(TrayHostTest, ABalloonClickStartsTheLauncherAsTheUserWould) {
  const Game& game = AddGame(L"G", kUpdatesExist);
  Register(game, 3, 3);
  Tick(3);
  ASSERT_TRUE(Settled(game));
  ASSERT_NE(Host().PendingBalloon(), nullptr);
  // A balloon is only pending after the check; the next tick hands it to the notification area,
  // and only then can it be clicked.
  Tick();
  EXPECT_EQ(Host().PendingBalloon(), nullptr);
  EXPECT_EQ(shell_.calls.back().data.szInfo, L"Update available");

  Plan(game, kOperationFinished);
  log_.Clear();
  Host().PostMessage(zm::platform::RegisterMessageId(TrayItem::kInteractionMessageName), 0,
                     zm::impl::NIN_BALLOONUSERCLICK);
  loop_.DispatchPending();
  EXPECT_EQ(Entries({L"User requested", L"Start proc:"}),
            (std::vector<std::wstring>{L"User requested to start launcher for locUid=G",
                                       L"Start proc: " + game.root + L"/SorvoLauncher"}));
  ASSERT_TRUE(Settled(game));
  EXPECT_EQ(LogEntries(log_).back(), L"Default update finished. Mode: background; Reason: operation finished; "
                                     L"Code: 0x010000D1");
  const std::vector<zm::testing::FakeLauncherRun> runs = game.launcher->Runs();
  ASSERT_EQ(runs.size(), 2u);
  // No arguments and the game's own folder: the launcher opens as if started by hand, although the
  // log still calls the mode background.
  EXPECT_TRUE(runs[1].args.empty());
  EXPECT_EQ(String(runs[1].cwd.c_str()), game.root);
}

TEST_F(TrayHostTest, AGameWhoseLauncherIsGoneIsDropped) {
  const Game& game = AddGame(L"G");
  const Game& other = AddGame(L"H");
  Register(game, 2, 3);
  Register(other, 3);
  std::filesystem::remove(game.launcher->path());
  Tick(3);
  // The game is only marked in this tick and stays registered, so its state can still be read; the
  // next tick removes it.
  EXPECT_TRUE(State(game.locUid).broken);
  EXPECT_EQ(Entries({L"WARNING: Mark app broken"}),
            std::vector<std::wstring>{L"WARNING: Mark app broken: locUid=G. Registered game's launcher not found at "
                                      L"path '" + game.root + L"/SorvoLauncher'"});
  Tick();
  EXPECT_FALSE(Host().Registry().IsRegistered(game.locUid));
  EXPECT_EQ(Entries({L"Canceling"}), std::vector<std::wstring>{L"Canceling registration of broken apps..."});

  // Accepted while the launcher is gone: the user is told, and the game
  // stays until the window is closed.
  game.launcher->Plan("");
  std::filesystem::copy_file(FAKE_LAUNCHER, game.launcher->path());
  Register(game, 2);
  SetState(game.locUid, [](AppState& s) {
    s.has_updates = true;
    s.time_to_call = 0;
  });
  Tick();
  // Removed only after the alert has opened, so the loss is met when the answer is carried out and
  // not when the countdown ends.
  std::filesystem::remove(game.launcher->path());
  dialogs_->answer->result = InstallAlert::kAccepted;
  Tick(3);
  EXPECT_EQ(dialogs_->brokenShown, std::vector<String>{L"G"});
  EXPECT_TRUE(Host().Registry().IsRegistered(game.locUid));
  // The test holds the window only weakly, so a successful lock shows that the host still keeps
  // it. The cast is valid because ScriptedDialogs creates nothing but its own Window here.
  auto window = std::static_pointer_cast<ScriptedDialogs::Window>(dialogs_->brokenWindow.lock());
  ASSERT_TRUE(window);
  // Plays the user closing the window. The local pointer keeps the window alive during the
  // callback, even if the host lets go of it there.
  window->onClosed();
  Tick();
  EXPECT_FALSE(Host().Registry().IsRegistered(game.locUid));
  EXPECT_TRUE(Host().Registry().IsRegistered(other.locUid));
}

}  // namespace
