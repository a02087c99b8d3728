// The old host's side of the hand-over, in the test's process: the icon and
// windows go first, then each game is replayed by starting the tray program
// of its own installation (here copies of the fake launcher, which record
// their command lines) one after the other; the host then ends. Tray
// programs that hang, are links or lie in linked folders are not waited for
// or not run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Tray/HostWindow/TrayHostFixture.h"
#include "support/Processes/ChildProcess.h"
#include "support/Processes/FakeLauncher.h"

namespace {

using zm::String;
using zm::testing::ChildProcess;
using zm::testing::FakeLauncher;
using zm::testing::FakeLauncherRun;
using zm::testing::LogEntries;

class TrayHandOverTest : public zm::testing::TrayHostFixture {
 protected:
  struct Game {
    String locUid;
    std::filesystem::path root;
    std::unique_ptr<FakeLauncher> launcher;
    std::unique_ptr<FakeLauncher> tray;
  };

  Game& AddGame(const wchar_t* locUid, const std::string& trayPlan = "word 0\n") {
    auto game = std::make_unique<Game>();
    game->locUid = locUid;
    game->root = folder_ / String(locUid).ToUtf8();
    game->launcher = std::make_unique<FakeLauncher>(FAKE_LAUNCHER, game->root, "SorvoLauncher.exe");
    game->tray = std::make_unique<FakeLauncher>(FAKE_LAUNCHER, game->root, "VelmoraGameUpdater.exe");
    game->tray->Plan(trayPlan);
    games_.push_back(std::move(game));
    Game& added = *games_.back();
    EXPECT_EQ(Send(Request(L"sync", added.locUid, String(added.root.c_str()))), 1);
    return added;
  }

  static std::vector<std::vector<std::string>> Commands(const Game& game) {
    std::vector<std::vector<std::string>> commands;
    for (const FakeLauncherRun& run : game.tray->Runs()) commands.push_back(run.args);
    return commands;
  }

  std::vector<std::unique_ptr<Game>> games_;
};

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t end; (end = line.find(' ', start)) != std::string::npos; start = end + 1) {
    words.push_back(line.substr(start, end - start));
  }
  words.push_back(line.substr(start));
  return words;
}

TEST_F(TrayHandOverTest, EachGameIsReplayedByItsOwnTrayProgram) {
  Game& requester = AddGame(L"A");
  Game& background = AddGame(L"B");
  Game& idle = AddGame(L"C");
  SetState(requester.locUid, [](AppState& s) {
    s.has_updates = true;
    s.incomplete_install = true;
    s.time_to_call = 120;
  });
  // A background run of B, started by its user, that the host tracks.
  const std::string release = (folder_ / "release").string();
  background.launcher->Plan("detach\nwait_for " + release + "\n");
  ChildProcess starter({background.launcher->path().string()});
  ASSERT_EQ(starter.Wait(), 0);
  ASSERT_TRUE(RunUntil([&] { return !background.launcher->Runs().empty(); }));
  const auto pid = static_cast<std::uint32_t>(background.launcher->Runs()[0].pid);
  Request adopt(L"sync", background.locUid, String(background.root.c_str()));
  adopt.pid = pid;
  adopt.mode = 3;
  ASSERT_EQ(Send(adopt), 1);
  ASSERT_TRUE(Host().Tracker()->IsTracked(pid));
  SetState(background.locUid, [](AppState& s) { s.time_to_call = 300; });
  SetState(idle.locUid, [](AppState& s) { s.time_to_call = 0; });
  Tick();
  const std::size_t iconCalls = shell_.calls.size();

  log_.Clear();
  ASSERT_EQ(Send(Request(L"transfer", requester.locUid, String(requester.root.c_str()))), 1);
  // The answer comes first: nothing is replayed yet, but the icon is gone
  // and the host role given up.
  EXPECT_EQ(shell_.calls.size(), iconCalls + 1);
  EXPECT_EQ(shell_.calls.back().command, zm::impl::NIM_DELETE);
  EXPECT_EQ(released_, 1);
  EXPECT_TRUE(requester.tray->Runs().empty());
  loop_.DispatchPending();
  loop_.DispatchPending();
  EXPECT_TRUE(Host().IsDestroyed());

  // Played to the last word: the host's command lines and the order of the games.
  EXPECT_EQ(Commands(requester),
            (std::vector<std::vector<std::string>>{
                Words("-protocol 1 -command notify_update_available -caller_mode 1 -force_timeout 120"),
                Words("-protocol 1 -command notify_update_delayed -caller_mode 1 -force_timeout 120")}));
  EXPECT_EQ(Commands(background), std::vector<std::vector<std::string>>{Words(
                                      "-protocol 1 -command sync -caller_pid " + std::to_string(pid) +
                                      " -caller_mode 3 -force_timeout 300")});
  EXPECT_EQ(Commands(idle),
            std::vector<std::vector<std::string>>{Words("-protocol 1 -command sync -caller_mode 1")});
  const std::vector<std::wstring> lines = Entries({L"Starting endgame", L"Run transfer", L"Running tray request"});
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], L"Starting endgame transfer...");
  EXPECT_EQ(lines[1], L"Run transfer state commands for locUid=A");
  EXPECT_EQ(lines[2], L"Running tray request: " + String(requester.tray->path().c_str()) +
                          L" -protocol 1 -command notify_update_available -caller_mode 1 -force_timeout 120");
  EXPECT_EQ(lines[4], L"Run transfer registration commands for locUid=B");
  EXPECT_EQ(lines[6], L"Run transfer registration commands for locUid=C");
  EXPECT_FALSE(Host().Registry().IsRegistered(background.locUid));
  zm::testing::WriteBytes(release, "");
}

TEST_F(TrayHandOverTest, HangingLinkedOrForeignTrayProgramsDoNotHoldTheHost) {
  transferWaitMs_ = 300;
  const std::string release = (folder_ / "release").string();
  Game& hanging = AddGame(L"H", "wait_for " + release + "\n");
  Game& linked = AddGame(L"L");
  Game& inLinkedFolder = AddGame(L"M");
  Game& after = AddGame(L"Z");
  // The tray program is a link; the other game's folder is reached through one.
  const std::filesystem::path real = linked.root / "real";
  std::filesystem::rename(linked.tray->path(), real);
  std::filesystem::create_symlink(real, linked.tray->path());
  const std::filesystem::path moved = folder_ / "moved";
  std::filesystem::rename(inLinkedFolder.root, moved);
  std::filesystem::create_symlink(moved, inLinkedFolder.root);
  AppInfo foreign = Host().Registry().GetAppInfo(after.locUid);
  foreign.locUid = L"P";
  foreign.root = String((folder_ / "P").c_str());
  foreign.folder_name = L"P";
  foreign.protocol = 2;
  Host().Registry().Register(foreign);

  log_.Clear();
  Host().StartEndgameTransfer(String());
  loop_.DispatchPending();
  loop_.DispatchPending();
  EXPECT_TRUE(Host().IsDestroyed());
  // The host goes on after its bound whether or not a started program got
  // as far as recording its run; on a busy machine that comes later.
  ASSERT_TRUE(RunUntil([&] { return !hanging.tray->Runs().empty() && !Commands(after).empty(); }));
  const std::vector<FakeLauncherRun> runs = hanging.tray->Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(log_.Has(L"WARNING:\tTray process " + std::to_wstring(runs[0].pid) +
                       L" neither ended nor became host in 300 ms, going on\r\n"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tGame not transferred, locUid=L: tray file VelmoraGameUpdater.exe is not in \"" +
                       String(linked.root.c_str()) + L"\"\r\n"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tGame not transferred, locUid=M: root \"" + String(inLinkedFolder.root.c_str()) +
                       L"\" is not a folder\r\n"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tInternal error. pvt_requestTraySync: not implemented protocol\r\n"));
  EXPECT_FALSE(std::filesystem::exists(real.string() + ".runs"));
  EXPECT_TRUE(inLinkedFolder.tray->Runs().empty());
  EXPECT_EQ(Commands(after).size(), 1u);
  EXPECT_TRUE(Host().Registry().IsEmpty());
  zm::testing::WriteBytes(release, "");
}

}  // namespace
