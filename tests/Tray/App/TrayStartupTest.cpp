// The tray updater program across real processes: installations with the
// program, a launcher and a configuration file; the first start becomes
// host, later starts hand their requests over as guests, "shutdown" ends a
// host of the same folder, and refused starts say why in their logs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Base/Process/LocationUid.h"
#include "Platform/Files/NativeFileName.h"
#include "Tray/Views/TrayViews.h"
#include "support/Processes/ChildProcess.h"
#include "support/Processes/ProgramViews.h"
#include "support/TempFolder.h"

namespace {

using zm::testing::ChildProcess;
using zm::testing::FromUtf16Le;
using zm::testing::ReadBytes;
using zm::testing::TempFolder;
using zm::testing::WriteBytes;

// The value 3 is logged as update=check(3) and lets a start become host; the refused starts
// further down use 1, or hide the setting, to keep a run from taking the role.
constexpr char kEnabledConfig[] = "<?xml version=\"1.0\"?>\n<info><auto_update>3</auto_update><lang>en</lang></info>\n";

// A run of a program without a desktop (the host runs without a
// notification area here); killed when the test leaves it running.
std::unique_ptr<ChildProcess> StartWithoutDesktop(std::vector<std::string> args,
                                                  const std::filesystem::path& folder = {}) {
  zm::testing::ChildOptions options;
  options.output = zm::testing::ChildStream::Inherit();
  options.folder = folder;
  // Both variables are removed, so the child finds neither an X nor a Wayland display even when
  // the tests themselves run inside a desktop session.
  options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  return std::make_unique<ChildProcess>(std::move(args), options);
}

// A generous bound for a run to end, so that a run that never ends fails
// the test instead of hanging it.
constexpr std::chrono::seconds kRunBound(40);

bool HasText(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// The search resumes one character after the last hit, so overlapping hits count too: "aa" is
// found twice in "aaa".
int Count(const std::wstring& text, const std::wstring& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class TrayStartupTest : public ::testing::Test {
 protected:
  // One installed copy of the program. The log texts are read from disk on every call, so two
  // calls around an action can differ; a test that compares several parts of one state keeps the
  // text in a variable first.
  struct Installation {
    std::filesystem::path folder;
    std::string program;
    std::wstring locUid;

    std::wstring Log(const std::string& name = "VelmoraGameUpdater.log") const {
      const std::string bytes = ReadBytes((folder / "logs" / name).string());
      // The first two bytes are the byte-order mark. A log of two bytes or fewer gives an empty
      // text, which lets WaitForLog poll before the program has written anything.
      return FromUtf16Le(bytes.size() > 2 ? bytes.substr(2) : std::string());
    }
    std::wstring HostLog() const { return Log("VelmoraGameUpdater_host.log"); }
    std::wstring Root() const { return zm::String(folder.c_str()); }
  };

  // Builds a folder that a start can run from: the program under the wanted name, its views beside
  // it, optionally the fake launcher, and the configuration. The copies do not overwrite, so a
  // name can be used once within a test; a second installation without a launcher needs a name of
  // its own.
  Installation Install(const std::string& name, const std::string& config = kEnabledConfig,
                       const std::string& programName = "VelmoraGameUpdater.exe", bool launcher = true) {
    Installation installation;
    installation.folder = base_ / name;
    std::filesystem::create_directories(installation.folder);
    installation.program = (installation.folder / zm::platform::NativeFileName(programName)).string();
    // A real copy in each folder gives each installation its own executable path, and with it the
    // location uid that tells two installations of the same game apart.
    std::filesystem::copy_file(TRAY_PROGRAM, installation.program);
    zm::testing::LinkViewsBeside(TRAY_PROGRAM, installation.program, kTrayViewsModule);
    if (launcher) {
      std::filesystem::copy_file(FAKE_LAUNCHER, installation.folder / zm::platform::NativeFileName("SorvoLauncher.exe"));
    }
    WriteBytes((installation.folder / "SorvoLauncher.cfg").string(), config);
    // Worked out from the same path the child is started with, so a test can look up this
    // installation's entries in the log of whichever program is host.
    installation.locUid = zm::utils::LocationUidOfExecutable(zm::String(installation.program.c_str()));
    return installation;
  }

  static std::unique_ptr<ChildProcess> Start(const Installation& installation, std::vector<std::string> args = {},
                                             const std::filesystem::path& folder = {}) {
    // The program path goes in front as the first argument, so callers pass only the options. An
    // empty list is a plain start, which falls back to the program's default request.
    args.insert(args.begin(), installation.program);
    return StartWithoutDesktop(std::move(args), folder);
  }

  // Waits (within a bound) until the log text holds the part count times.
  static bool WaitForLog(const std::function<std::wstring()>& log, const std::wstring& part, int count = 1) {
    // 4000 rounds of 10 ms give about 40 seconds, the same bound as kRunBound, plus the time spent
    // reading. The callback fetches the log anew in each round, and more hits than asked for also
    // count as success.
    for (int i = 0; i < 4000; ++i) {
      if (Count(log(), part) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  TempFolder base_;
};

TEST_F(TrayStartupTest, AHostAGuestAndShutdownRequests) {
  const Installation a = Install("a");
  const Installation b = Install("b");
  auto host = Start(a);
  // B may only start once A is registered as host; started together, either of them could win the
  // role, as the next test shows.
  ASSERT_TRUE(WaitForLog([&] { return a.HostLog(); }, L"Registered new app."));
  const std::wstring pid = std::to_wstring(host->pid());
  EXPECT_TRUE(HasText(a.Log(), L"\t\tUsing default CL request -protocol 1 -command sync\r\n"));
  const std::wstring hostLog = a.HostLog();
  // The host made its icon through the views beside it.
  EXPECT_FALSE(HasText(a.Log() + hostLog, L"The window views cannot be loaded"));
  const std::size_t received = hostLog.find(L"\t\tHost status received. Window: 0x");
  ASSERT_NE(received, std::wstring::npos);
  // The searched text is 34 characters long: two tabs and 32 characters up to and including "0x".
  // What follows, up to the next semicolon, is the window number that the guest's log must repeat.
  const std::wstring window = hostLog.substr(received + 34, hostLog.find(L';', received) - received - 34);
  EXPECT_TRUE(HasText(hostLog, L"Host status received. Window: 0x" + window + L"; PID: " + pid + L"; Generation: 5.0\r\n"));
  EXPECT_TRUE(HasText(hostLog, L"\t\tRegistered new app. key=sorvo; locUid=" + a.locUid +
                                    L"; protocol=1; update=check(3); install_timeout=14400; check_timeout=14400; "
                                    L"first_check_timeout=450; title=Sorvo; root=" + a.Root() + L" \r\n"));

  // A launcher of the second installation starts its tray updater.
  const std::string caller = std::to_string(::getpid());
  // The test process plays the launcher: its pid belongs to a process that outlives the guest, so
  // the host has a running process to track.
  auto guest = Start(b, {"-protocol", "1", "-command", "sync", "-caller_pid", caller});
  EXPECT_EQ(guest->WaitFor(kRunBound), 0);
  const std::wstring guestLog = b.Log();
  EXPECT_TRUE(HasText(guestLog, L"\t\tHost window: 0x" + window + L"; PID: " + pid + L"; Generation: 5.0\r\n"));
  // The request carries what the guest was told and no more: the caller's pid, an empty mode
  // because no -caller_mode was given, and upgraded=0 because -upgraded was not. The title is
  // empty here, while the host's own registration above has one.
  EXPECT_TRUE(HasText(guestLog, L"\t\tSending message: protocol=1; type=sync; key=sorvo; locUid=" + b.locUid +
                                     L"; update=check(3); install_timeout=14400; check_timeout=14400; "
                                     L"first_check_timeout=14400; force_op_timeout=0; pid=" +
                                     std::wstring(caller.begin(), caller.end()) + L"; mode=; title=; root=" +
                                     b.Root() + L"; upgraded=0\r\n"));
  EXPECT_FALSE(HasText(guestLog, L"ERROR:"));
  // Only a program that takes the host role writes this second log, so its absence proves that B
  // stayed a guest.
  EXPECT_FALSE(std::filesystem::exists(b.folder / "logs" / "VelmoraGameUpdater_host.log"));
  // The host works in another process and may write this line after the guest has ended, hence the
  // wait. The registration is then read without a wait, so it has to come before the tracking.
  ASSERT_TRUE(WaitForLog([&] { return a.HostLog(); }, L"Start proc tracking: pid=" +
                                                          std::wstring(caller.begin(), caller.end())));
  EXPECT_TRUE(HasText(a.HostLog(), L"\t\tRegistered new app. key=sorvo; locUid=" + b.locUid));

  // The second game leaves; the host of the other folder stays.
  auto leave = Start(b, {"-protocol", "1", "-command", "shutdown"});
  EXPECT_EQ(leave->WaitFor(kRunBound), 0);
  EXPECT_TRUE(HasText(a.HostLog(), L"\t\tApp registration canceled. key=sorvo; locUid=" + b.locUid));
  // A request waits for the host to end only when that host runs from its own folder. B's host
  // runs from A's, so B's request ends at once and the host goes on with A's game.
  EXPECT_FALSE(HasText(b.Log(), L"Waiting for host process to finish..."));
  EXPECT_TRUE(host->Running());

  // The host's own game leaves: it closes, and the request waits for it.
  auto end = Start(a, {"-protocol", "1", "-command", "shutdown"});
  EXPECT_EQ(end->WaitFor(kRunBound), 0);
  // No wait is needed before this check: the request itself ends only after the host has, and that
  // order is what is being tested.
  EXPECT_FALSE(host->Running());
  EXPECT_EQ(host->WaitFor(kRunBound), 0);
  EXPECT_TRUE(HasText(a.Log(), L"\t\tWaiting for host process to finish...\r\n"));
  EXPECT_TRUE(HasText(a.HostLog(), L"\t\tNo registered apps left, closing.\r\n"));

  // Nobody is host now: a shutdown request claims, releases and ends.
  auto nobody = Start(b, {"-protocol", "1", "-command", "shutdown"});
  EXPECT_EQ(nobody->WaitFor(kRunBound), 0);
  // The log of a folder grows over several starts. B has now made two shutdown requests, but only
  // the first found a host to send its message to, so the counts are 2 and 1.
  EXPECT_EQ(Count(b.Log(), L"Performing shutdown request"), 2);
  EXPECT_EQ(Count(b.Log(), L"Sending message: protocol=1; type=shutdown"), 1);
}

TEST_F(TrayStartupTest, TwoStartsAtOnceMakeOneHost) {
  const Installation a = Install("a");
  const Installation b = Install("b");
  auto first = Start(a);
  auto second = Start(b);
  // Whichever became host registers both games.
  ASSERT_TRUE(WaitForLog([&] { return a.HostLog() + b.HostLog(); }, L"Registered new app.", 2));
  // A guest writes no host log, so a registration in A's means that A won. The single "Host status
  // received." at the end shows that the role was given out once.
  const bool aIsHost = HasText(a.HostLog(), L"Registered new app.");
  auto& guest = aIsHost ? second : first;
  auto& host = aIsHost ? first : second;
  EXPECT_EQ(guest->WaitFor(kRunBound), 0);
  EXPECT_TRUE(host->Running());
  EXPECT_EQ(Count(a.HostLog() + b.HostLog(), L"Host status received."), 1);
}

TEST_F(TrayStartupTest, AnUpgradedStartTakesTheHostRoleAndTheOldHostReplaysItsGames) {
  const Installation a = Install("a");
  const Installation b = Install("b");
  auto host = Start(a);
  ASSERT_TRUE(WaitForLog([&] { return a.HostLog(); }, L"Registered new app."));
  // A start of the same generation without -upgraded stays an ordinary guest. This is the
  // counterpart to the upgraded start below, which differs only in that option.
  auto plain = Start(b, {"-protocol", "1", "-command", "sync"});
  EXPECT_EQ(plain->WaitFor(kRunBound), 0);
  EXPECT_FALSE(HasText(b.Log(), L"recapture host status"));

  // A background run of B's launcher that the host tracks.
  const std::string launcher = (b.folder / zm::platform::NativeFileName("SorvoLauncher.exe")).string();
  const std::string release = (base_ / "release").string();
  // The plan makes the launcher leave a run behind that lasts until the release file exists, so
  // the test decides when the background run ends.
  WriteBytes(launcher + ".plan", "detach\nwait_for " + release + "\nword 0x010000D1\n");
  auto starter = StartWithoutDesktop({launcher});
  ASSERT_EQ(starter->WaitFor(kRunBound), 0);
  // The pid is read only once "end" stands in the file, so that an incomplete record is not
  // parsed.
  ASSERT_TRUE(WaitForLog([&] { return std::wstring(zm::String(ReadBytes(launcher + ".runs").c_str())); }, L"end"));
  const std::string runs = ReadBytes(launcher + ".runs");
  // The pid follows four leading characters on the first line, so its length is the position of
  // the line end minus 4: a line end at 9 leaves five digits.
  const std::string background = runs.substr(4, runs.find('\n') - 4);
  auto adopt = Start(b, {"-protocol", "1", "-command", "sync", "-caller_pid", background, "-caller_mode", "3"});
  EXPECT_EQ(adopt->WaitFor(kRunBound), 0);
  const std::wstring pid(background.begin(), background.end());
  ASSERT_TRUE(WaitForLog([&] { return a.HostLog(); }, L"Start proc tracking: pid=" + pid + L"; mode=-background"));

  // B's upgraded start asks for the role; A hands it over, replays and ends.
  auto upgraded = Start(b, {"-protocol", "1", "-command", "sync", "-upgraded"});
  // The old host ends by itself after the handover, and the upgraded start keeps running in its
  // place. Both have to hold, or the games would be left with two hosts or none.
  EXPECT_EQ(host->WaitFor(kRunBound), 0);
  EXPECT_TRUE(upgraded->Running());
  EXPECT_TRUE(HasText(b.Log(), L"\t\tCurrent host and guest has same generation (5.0) while upgrade is allowed, "
                                L"recapture host status...\r\n"));
  EXPECT_FALSE(HasText(b.Log(), L"Host status recapturing failed"));
  EXPECT_TRUE(HasText(a.HostLog(), L"\t\tStarting endgame transfer...\r\n"));
  EXPECT_TRUE(HasText(a.HostLog(), L"\t\tExplicitly releasing host status, log is stopped\r\n"));
  // Each game's own tray program replayed it: B's with the tracked run, A's plain.
  EXPECT_TRUE(HasText(b.Log(), L"\" params=\"-protocol 1 -command sync -caller_pid " + pid + L" -caller_mode 3 -force_timeout "));
  EXPECT_TRUE(HasText(a.Log(), L"\" params=\"-protocol 1 -command sync -caller_mode 1 -force_timeout "));
  // A's game reaches the new host through a further process that the old host started, so its
  // registration can come after the old host has ended and must be waited for.
  ASSERT_TRUE(WaitForLog([&] { return b.HostLog(); }, L"Registered new app. key=sorvo; locUid=" + a.locUid));
  const std::wstring newHost = b.HostLog();
  EXPECT_TRUE(HasText(newHost, L"\t\tHost status received. Window: 0x"));
  EXPECT_TRUE(HasText(newHost, L"Start proc tracking: pid=" + pid + L"; mode=-background; locUid=" + b.locUid));

  // The new host judges the run it took over.
  WriteBytes(release, "");
  EXPECT_TRUE(WaitForLog([&] { return b.HostLog(); }, L"Background update finished. Mode: background"));
  auto end = Start(b, {"-protocol", "1", "-command", "shutdown"});
  EXPECT_EQ(end->WaitFor(kRunBound), 0);
  // B's program is host for both games, so it outlives B's own shutdown and closes when A, the
  // last registered game, leaves. Its end is therefore checked after both requests.
  auto endA = Start(a, {"-protocol", "1", "-command", "shutdown"});
  EXPECT_EQ(endA->WaitFor(kRunBound), 0);
  EXPECT_EQ(upgraded->WaitFor(kRunBound), 0);
}

TEST_F(TrayStartupTest, RefusedStartsSayWhy) {
  // Each case names the line that its log must contain. In "hidden", auto_update is 2 but
  // display_auto_update is 0, and the log reports this as disabled(1), like a plain 1. The
  // "renamed" case is disabled as well, so that its run ends by itself after the warning.
  const struct {
    const char* name;
    const char* config;
    const char* programName;
    bool launcher;
    std::vector<std::string> args;
    std::wstring line;
  } cases[] = {
      {"transfer", kEnabledConfig, "VelmoraGameUpdater.exe", true, {"-protocol", "1", "-command", "transfer"},
       L"\t\tTray protocol 1 is not allowed to receive host status with startup command which differs from: "
       L"notify_started; sync; \r\n"},
      {"disabled", "<info><auto_update>1</auto_update></info>", "VelmoraGameUpdater.exe", true, {},
       L"\t\tTray protocol 1 is not allowed to receive host status when auto update is \"disabled(1)\"\r\n"},
      {"hidden", "<info><auto_update>2</auto_update><display_auto_update>0</display_auto_update></info>",
       "VelmoraGameUpdater.exe", true, {},
       L"\t\tTray protocol 1 is not allowed to receive host status when auto update is \"disabled(1)\"\r\n"},
      {"renamed", "<info><auto_update>1</auto_update></info>", "Updater.exe", true, {},
       L"WARNING:\tExecutable name 'Updater' differs from expected 'VelmoraGameUpdater' \r\n"},
      {"nolauncher", kEnabledConfig, "VelmoraGameUpdater.exe", false, {},
       L"ERROR:\tCritical error at startup. Closing instance.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Installation installation = Install(c.name, c.config, c.programName, c.launcher);
    auto run = Start(installation, c.args);
    EXPECT_EQ(run->WaitFor(kRunBound), 0);
    // The log file keeps its name even when the program was copied as Updater.exe, so the default
    // name serves all the cases.
    const std::wstring log = installation.Log();
    EXPECT_TRUE(HasText(log, c.line)) << std::string(log.begin(), log.end());
    // A wrong name alone does not stop the start.
    EXPECT_EQ(HasText(log, L"Attaching to host..."), c.launcher);
    EXPECT_FALSE(HasText(log, L"Host status received."));
    EXPECT_FALSE(std::filesystem::exists(installation.folder / "logs" / "VelmoraGameUpdater_host.log"));
  }
  // The expected line contains the installation's own folder, which is known only after Install,
  // so this case cannot stand in the table.
  const Installation none = Install("nolauncher2", kEnabledConfig, "VelmoraGameUpdater.exe", false);
  auto run = Start(none);
  EXPECT_EQ(run->WaitFor(kRunBound), 0);
  EXPECT_TRUE(HasText(none.Log(), L"ERROR:\tLauncher file was not found at expected path: " + none.Root() +
                                       L"/SorvoLauncher\r\n"));
}

// A login entry starts the program in the session's folder: the
// installation's app_type.xml is read, never one of the folder it started in.
TEST_F(TrayStartupTest, TheAppTypeFileIsTheInstallationsWhereverTheProgramStarts) {
  const std::string valid = "<protocol><app_type>full</app_type><switch_to_type>full</switch_to_type></protocol>";
  const std::string broken = "<protocol><app_type>";
  // Each case would give the opposite result if the start folder were read. With a valid file
  // installed and a broken one in the start folder, no warning may appear; with only the start
  // folder's valid file, the warning must.
  const struct {
    const char* name;
    const std::string* installed;  // none: nullptr
    const std::string* inStartFolder;
    bool warned;
  } cases[] = {
      {"installed", &valid, &broken, false},
      {"onlystartfolder", nullptr, &valid, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A start that ends by itself once its configuration is read.
    const Installation installation = Install(c.name, "<info><auto_update>1</auto_update></info>");
    const std::filesystem::path started = base_ / (std::string(c.name) + "-session");
    std::filesystem::create_directories(started);
    if (c.installed) WriteBytes((installation.folder / "app_type.xml").string(), *c.installed);
    WriteBytes((started / "app_type.xml").string(), *c.inStartFolder);
    auto run = Start(installation, {}, started);
    EXPECT_EQ(run->WaitFor(kRunBound), 0);
    const std::wstring log = installation.Log();
    // Without this check, a run that ended before reading its configuration would pass the case
    // that expects no warning.
    ASSERT_TRUE(HasText(log, L"Loading configuration...")) << std::string(log.begin(), log.end());
    EXPECT_EQ(HasText(log, L"WARNING:\tError during reading of \"app_type.xml\".\r\n"), c.warned);
  }
}

}  // namespace
