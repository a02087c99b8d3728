// The process queries against real processes: copies of the fake launcher
// and of the tray's helper program under game file names, games started as
// scripts, and a query made as another user; and a /proc that cannot be read.

#include "Tray/Processes/ProcessQueries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Base/Process/LocationUid.h"
#include "Tray/Games/AppRegistry.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/TrayTestSupport.h"
#include "support/Processes/FakeLauncher.h"
#include "support/FakeSysTree.h"
#include "support/Processes/ChildProcess.h"
#include "support/TempFolder.h"

namespace {

using zm::String;
using zm::testing::FakeLauncher;
using zm::testing::ChildProcess;
using zm::testing::ChildOptions;
using zm::testing::ChildStream;

// Starts launcher copies under game file names in a temporary folder. They share one release file,
// which the destructor writes, so a test need not stop them itself.
class ProcessQueriesTest : public ::testing::Test {
 protected:
  // A copy that runs until the test lets it go.
  std::unique_ptr<ChildProcess> Run(const std::string& windowsName) {
    launchers_.emplace_back(FAKE_LAUNCHER, folder_ / "Games" / "Sorvo", windowsName);
    launchers_.back().Plan("wait_for " + release_ + "\n");
    auto child = std::make_unique<ChildProcess>(std::vector<std::string>{launchers_.back().path().string()});
    // Waits up to 20 seconds for the copy to record its run. Before that the new process might not
    // yet show the launcher's path, and a query could miss it.
    for (int i = 0; i < 2000 && launchers_.back().Runs().empty(); ++i) ::usleep(10000);
    return child;
  }
  // The destructor body runs before folder_ is destroyed, so the release file can still be
  // written.
  ~ProcessQueriesTest() override { zm::testing::WriteBytes(release_, ""); }

  zm::testing::TempFolder folder_;
  // Built from folder_, which must therefore stay declared above it.
  std::string release_ = (folder_ / "release").string();
  std::vector<FakeLauncher> launchers_;
};

TEST_F(ProcessQueriesTest, RunningGamesAreFoundByTheTailOfTheirPath) {
  const std::vector<String> clients = {L"zzclient-none.exe"};
  // Starts as true to show that the query itself writes false. The return value is an HRESULT: 0
  // means the query worked, whether or not a game was found.
  bool found = true;
  EXPECT_EQ(FindRunningProcessesByName({}, found), 0);
  EXPECT_FALSE(found);
  // Shows that the name used as filler in the lists below matches nothing by itself.
  EXPECT_EQ(FindRunningProcessesByName(clients, found), 0);
  EXPECT_FALSE(found);

  const auto client = Run("xzzclient.exe");
  // The tail counts, without a separator before it, and letter case does not.
  for (const wchar_t* name : {L"zzclient.exe", L"ZZCLIENT.EXE", L"xzzclient.exe"}) {
    // One matching name in the list is enough, and it need not be the first.
    EXPECT_EQ(FindRunningProcessesByName({L"zzclient-none.exe", name}, found), 0);
    EXPECT_TRUE(found) << String(name).ToUtf8();
  }
  // Longer than a plain tail match allows: the x in the real name is not the y asked for.
  EXPECT_EQ(FindRunningProcessesByName({L"yzzclient.exe"}, found), 0);
  EXPECT_FALSE(found);
}

// Each kind of process runs under a name of its own (unique to this test
// program's run) until the test closes its input.
TEST_F(ProcessQueriesTest, GamesStartedAsScriptsAreFoundByTheirScript) {
  namespace fs = std::filesystem;
  // The pid in the name keeps processes of a parallel or earlier test run from being found
  // instead.
  const std::string unique = "zq" + std::to_string(::getpid());
  // At the end of input read returns 1, which would end the shells started with -e or errexit with
  // a failure. "|| :" turns that into 0, the exit code checked at the end.
  const std::string waits = "#!/bin/sh\necho ready\nread line || :\n";
  // Output to a pipe is buffered, so without flush the test would wait for "ready" while the
  // script waits for input.
  const std::string pythonWaits = "import sys\nprint('ready', flush=True)\nsys.stdin.readline()\n";
  // Setting $| to 1 switches off Perl's output buffering for the same reason.
  const std::string perlWaits = "$| = 1;\nprint \"ready\\n\";\nmy $line = <STDIN>;\n";
  // Runs while the table below is built, so the files of all cases exist before the first process
  // starts.
  const auto file = [&](const std::string& name, const std::string& text, fs::perms mode) {
    const fs::path path = folder_ / name;
    zm::testing::WriteBytes(path.string(), text);
    fs::permissions(path, mode);
    return path.string();
  };
  const auto copy = [&](const std::string& name) {
    const fs::path path = folder_ / name;
    fs::copy_file(TRAY_CHILD, path);
    return path.string();
  };
  const fs::perms runnable = fs::perms::owner_all;
  // Without the execute bit the file cannot be started directly, so it has to be found through its
  // interpreter's arguments.
  const fs::perms plain = fs::perms::owner_read | fs::perms::owner_write;
  // args is the command to start and asked the game name to look for. Most names carry .exe
  // although the files do not, so the query has to match without that ending. In the env case the
  // kernel hands over everything after the path as one argument, which -S splits, and bash then
  // replaces env in the same process.
  const struct {
    const char* kind;
    std::vector<std::string> args;
    std::string asked;
    bool deleteProgram;
    bool found;
  } cases[] = {
      {"native binary", {copy(unique + "native"), "idle"}, unique + "native.exe", false, true},
      {"deleted binary", {copy(unique + "deleted"), "idle"}, unique + "deleted.exe", true, true},
      {"shebang script", {file(unique + "shebang", waits, runnable)}, unique + "shebang.exe", false, true},
      {"sh <file>", {"/bin/sh", file(unique + "plain", waits, plain)}, unique + "plain", false, true},
      {"sh -e ./<file>", {"/bin/sh", "-e", "./" + fs::path(file(unique + "relative", waits, plain)).filename().string()},
       unique + "relative.exe", false, true},
      {"sh -- <file>", {"/bin/sh", "--", file(unique + "dashes", waits, plain)}, unique + "dashes.exe", false, true},
      {"another script", {"/bin/sh", file(unique + "other", waits, plain)}, unique + "missing.exe", false, false},
      // Values of interpreter options are not the script.
      {"bash -o pipefail <file>", {"/bin/bash", "-o", "pipefail", file(unique + "bo", waits, plain)}, unique + "bo.exe",
       false, true},
      {"sh -o errexit <file>", {"/bin/sh", "-o", "errexit", file(unique + "so", waits, plain)}, unique + "so.exe",
       false, true},
      {"bash -euo pipefail <file>", {"/bin/bash", "-euo", "pipefail", file(unique + "euo", waits, plain)},
       unique + "euo.exe", false, true},
      {"bash -O extglob <file>", {"/bin/bash", "-O", "extglob", file(unique + "shopt", waits, plain)},
       unique + "shopt.exe", false, true},
      {"bash --rcfile f <file>", {"/bin/bash", "--rcfile", "f", file(unique + "rc", waits, plain)}, unique + "rc.exe",
       false, true},
      {"bash --init-file f <file>", {"/bin/bash", "--init-file", "f", file(unique + "init", waits, plain)},
       unique + "init.exe", false, true},
      {"env -S bash -euo pipefail shebang",
       {file(unique + "envs", "#!/usr/bin/env -S bash -euo pipefail\necho ready\nread line || :\n", runnable)},
       unique + "envs.exe", false, true},
      {"python3 -X dev <file>", {"/usr/bin/python3", "-X", "dev", file(unique + "py", pythonWaits, plain)},
       unique + "py.exe", false, true},
      {"perl -I lib <file>", {"/usr/bin/perl", "-I", "lib", file(unique + "pl", perlWaits, plain)}, unique + "pl.exe",
       false, true},
      // Only an interpreter's script counts, not any program's argument.
      {"a file as an argument", {copy(unique + "holder"), "idle", (folder_ / (unique + "argument")).string()},
       unique + "argument.exe", false, false},
  };
  for (const auto& c : cases) {
    ChildOptions options;
    options.input = ChildStream::Pipe();
    // Makes the case with a ./ path work, as the child resolves it against its own current folder.
    options.folder = folder_.path();
    ChildProcess process(c.args, options);
    // Once "ready" arrives, any chain of interpreters has been passed through and the process
    // shows its final program and arguments.
    ASSERT_EQ(process.ReadLine(), "ready") << c.kind;
    // On Linux the program link of a running process whose file was removed ends in " (deleted)",
    // and the name must be found all the same.
    if (c.deleteProgram) fs::remove(c.args[0]);
    // Starts as the opposite of the expected answer, so a query that leaves it untouched fails the
    // check.
    bool found = !c.found;
    EXPECT_EQ(FindRunningProcessesByName({L"zzclient-none.exe", String(c.asked.c_str())}, found), 0) << c.kind;
    EXPECT_EQ(found, c.found) << c.kind;
    // The end of input is what lets the waiting script or helper finish.
    process.CloseInput();
    EXPECT_EQ(process.Wait(), 0) << c.kind;
  }
}

// Not knowing counts as a running game, so nothing is installed under one.
TEST_F(ProcessQueriesTest, WhenProcessesCannotBeListedTheQueryFailsAndTheSystemIsNotIdle) {
  zm::testing::FakeSysTree tree(folder_ / "system");
  // Removing the tree's process folder makes the listing itself fail, which is a different result
  // from finding no game.
  std::filesystem::remove_all(tree.proc());
  for (const std::vector<String>& names : {std::vector<String>{}, std::vector<String>{L"sorvo.exe"}}) {
    bool found = true;
    // Win32 error 2 as an HRESULT is 0x80070002, the number in the log entry checked below. An
    // empty name list fails too, so the listing is tried even with nothing to look for.
    EXPECT_EQ(FindRunningProcessesByName(names, found), zm::win32::HResultFromWin32(zm::win32::ERROR_FILE_NOT_FOUND));
  }

  zm::testing::ScopedTraySettings settings;
  zm::testing::LogCapture log;
  std::uint64_t nowMs = 5000000;
  // The clock is captured by reference, so adding 1000 to nowMs moves the registry one second on
  // without waiting.
  AppRegistry registry([&] { return nowMs; });
  // A game that checks for updates, due a second from now.
  AppInfo game{L"A", L"sorvo", L"/games/A", L"A", 600, 600, 1, 1, 3, L"Sorvo"};
  registry.Register(game);
  // Drops what Register wrote, so the first entry left comes from OnTimer.
  log.Clear();
  nowMs += 1000;
  registry.OnTimer();
  // The failed query leaves the due game waiting instead of starting its check.
  EXPECT_TRUE(registry.IsWaitingForIdle());
  const auto entries = zm::testing::LogEntries(log);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front(),
            L"ERROR: Failed to check known running applications. Error(0x80070002): No such file or directory");
}

TEST_F(ProcessQueriesTest, TheLocationOfAnotherProcessIsTheLaunchersOwnUid) {
  const auto launcher = Run("SorvoLauncher.exe");
  String uid;
  ASSERT_EQ(GetProcessLocationUidByPid(launcher->pid(), uid), 0);
  // The uid found through the pid must equal the one computed from the file's path, or the two
  // sides would not agree on which installation is meant.
  EXPECT_EQ(uid, zm::utils::LocationUidOfExecutable(String(launchers_.back().path().c_str())));
  EXPECT_EQ(uid.size(), 40u);
  EXPECT_NE(GetProcessLocationUidByPid(0, uid), 0);
  // uid held 40 characters from the call above, so this shows that a failure clears it.
  EXPECT_TRUE(uid.empty());
}

TEST_F(ProcessQueriesTest, AProcessOfAnotherUserCannotBeRead) {
  // Changing to another user id takes root rights; without them the test is skipped, not failed.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to ask as another user";
  ChildProcess stranger({TRAY_CHILD, "query-as", "65534", std::to_string(::getpid())});
  // The helper asks as user 65534 about this test process, which runs as root. 0x80070005 is Win32
  // error 5, access denied, and the uid stays empty.
  EXPECT_EQ(stranger.ReadLine(), "hr=0x80070005 uid=");
}

}  // namespace
