// The launcher program updating a real game folder against the test update
// service on 127.0.0.1, in the background mode the tray updater starts it
// in, with the real tray updater program beside it: the tray hears of the
// installed update, and an update that brings a new launcher restarts the
// launcher into it, which finishes the update.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Launcher/Page/LauncherViews.h"
#include "Platform/Files/RuntimeFolder.h"
#include "Tray/Views/TrayViews.h"
#include "support/Game/DemoGameChecks.h"
#include "support/Processes/LauncherProcess.h"
#include "support/Processes/ProcessTable.h"
#include "support/Processes/ProgramViews.h"
#include "support/ScopedEnvironment.h"
#include "support/Servers/SuiteServiceData.h"
#include "support/TempFolder.h"
#include "support/Servers/AnswerHold.h"
#include "support/Servers/UpdateService.h"

namespace {

namespace fs = std::filesystem;
using zm::testing::Contains;
using zm::testing::Ended;
using zm::testing::LauncherProcess;
using zm::testing::ReadBytes;
using zm::testing::ServiceRequest;
using zm::testing::UpdateService;
using zm::testing::WaitUntil;
using zm::testing::WriteBytes;

// What sets the launcher the service brings apart from the one running.
constexpr const char* kNewLauncherMark = "\n-- the launcher of version 2.0 --\n";

class LauncherUpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path newLauncher = data_.Folder() / "new" / "SorvoLauncher";
    fs::create_directories(newLauncher.parent_path());
    WriteBytes(newLauncher.string(), ReadBytes(LAUNCHER_PROGRAM) + kNewLauncherMark);
    zm::testing::UpdateServiceOptions options;
    options.game.size = 64 * 1024;
    options.fullInstalls = false;
    options.level = "1";
    options.launcherFile = newLauncher;
    data_.Build(options);
  }
  static void TearDownTestSuite() { data_.Drop(); }

  LauncherUpdateTest() {
    for (const auto& [from, to] : {std::pair<fs::path, fs::path>{LAUNCHER_PROGRAM, program_}, {TRAY_PROGRAM, tray_}}) {
      fs::copy_file(from, to);
      ::chmod(to.c_str(), 0755);
    }
    zm::testing::LinkViewsBeside(LAUNCHER_PROGRAM, program_, kLauncherViewsModule);
    zm::testing::LinkViewsBeside(TRAY_PROGRAM, tray_, kTrayViewsModule);
    fs::create_symlink(SEVENZIP_LIBRARY, folder_ / "7z.so");
    WriteBytes(pageInput_.string(), "submit cmd=PCMD_ON_LOAD_LAUNCHER\n");
    data_->Game().WriteAll(folder_.path(), 1);
    WriteBytes((folder_ / "app_type.xml").string(),
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<protocol name=\"app_type\" version=\"3.0\">"
               "<app_type>full</app_type><switch_to_type>full</switch_to_type></protocol>\n");
    // Volumes over HTTP only: no torrent session looks for peers.
    service_.SetTorrents(false);
  }
  ~LauncherUpdateTest() override {
    // The tray host of this folder leaves with its game.
    LauncherProcess(tray_, {"-protocol", "1", "-command", "shutdown"}).Word();
  }

  // The game at version 1, no seeding; automatic updates on unless told.
  void Configure(const std::string& launcherVersion, int autoUpdate = 3) const {
    WriteBytes((folder_ / "SorvoLauncher.cfg").string(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><auto_update>" + std::to_string(autoUpdate) +
                   "</auto_update><seeding_mode>0</seeding_mode><lang>en</lang><launcher_ver>" +
                   launcherVersion +
                   "</launcher_ver><client_ver>1.0</client_ver><content_ver>1.0</content_ver>"
                   "<patch_info_urls><item>" +
                   service_.UpdateUrl() + "</item></patch_info_urls></info>\n");
  }

  std::wstring Log() const { return zm::testing::ReadProgramLog(folder_ / "SorvoLauncher.log"); }
  std::wstring TrayLog() const { return zm::testing::ReadProgramLog(folder_ / "logs" / "VelmoraGameUpdater.log"); }
  // The tray received the request from that launcher in background mode.
  bool WaitForRequest(const std::wstring& command, pid_t pid) const {
    const std::wstring request =
        L"params=\"-protocol 1 -command " + command + L" -caller_pid " + std::to_wstring(pid) + L" -caller_mode 3\"";
    return WaitUntil([&] { return Contains(TrayLog(), request); }, std::chrono::seconds(120));
  }
  // The process that sent the first such request; 0 when none did.
  pid_t RequestSender(const std::wstring& command) const {
    const std::wstring log = TrayLog();
    const std::wstring marker = L"-command " + command + L" -caller_pid ";
    const std::size_t at = log.find(marker);
    if (at == std::wstring::npos) return 0;
    pid_t pid = 0;
    for (std::size_t i = at + marker.size(); i < log.size() && std::iswdigit(log[i]); ++i) pid = pid * 10 + (log[i] - L'0');
    return pid;
  }

  // The game folder holds exactly that version's files; the configuration
  // file says so.
  void ExpectGameAt(int version) const {
    const std::string saved = ReadBytes((folder_ / "SorvoLauncher.cfg").string());
    zm::testing::ExpectGameAt(data_->Game(), folder_.path(), version, [&saved](const std::string& part) {
      const std::string open = "<" + part + "_ver>";
      const std::size_t start = saved.find(open);
      if (start == std::string::npos) return std::string();
      const std::size_t end = saved.find("</" + part + "_ver>", start);
      return saved.substr(start + open.size(), end - start - open.size());
    });
    // What is installed is not forgotten on the way.
    const std::string appType = ReadBytes((folder_ / "app_type.xml").string());
    EXPECT_NE(appType.find("<app_type>full</app_type>"), std::string::npos) << appType;
  }

  static zm::testing::SuiteServiceData data_;
  zm::testing::TempFolder folder_;
  fs::path program_ = folder_ / "SorvoLauncher";
  fs::path tray_ = folder_ / "VelmoraGameUpdater";
  UpdateService service_{*data_};
  // The page reports itself loaded, as its script would, and the update
  // runs; every launcher started reads the line anew.
  fs::path pageInput_ = folder_ / "page.input";
  zm::testing::ScopedEnvironment headless_{"VELMORA_PAGE_HOST", "headless"};
  zm::testing::ScopedEnvironment pageInputVariable_{"VELMORA_PAGE_INPUT", pageInput_.string()};
  zm::testing::ScopedEnvironment noDisplay_{"DISPLAY", ""};
  zm::testing::ScopedEnvironment noWayland_{"WAYLAND_DISPLAY", ""};
  zm::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", (folder_ / "config").string()};
};

zm::testing::SuiteServiceData LauncherUpdateTest::data_;

TEST_F(LauncherUpdateTest, TheTrayHearsOfAnInstalledUpdateUnlessAutomaticUpdatesAreOff) {
  for (const int autoUpdate : {3, 1}) {
    SCOPED_TRACE(autoUpdate);
    data_->Game().WriteAll(folder_.path(), 1);
    Configure("2.0", autoUpdate);
    LauncherProcess launcher(program_, {"-background", "-protocol", "1"});
    ASSERT_TRUE(WaitForRequest(L"notify_started", launcher.pid()));
    ASSERT_TRUE(WaitUntil([this] { return Contains(Log(), L"\t\tUpdate complete\r\n"); }, std::chrono::seconds(120)))
        << Log();
    if (autoUpdate != 1) {
      EXPECT_TRUE(WaitForRequest(L"notify_update_succeed", launcher.pid())) << Log();
    }
    launcher.Terminate();
    // The tray host tracks the launcher and may take its word first; the
    // exit status still carries the word's low byte.
    EXPECT_EQ(launcher.Word().value_or(0) & 0xFFu, 0xC8u);
    // The update's end had been reached: its requests are all in the log.
    EXPECT_EQ(autoUpdate != 1, Contains(Log(), L" -command notify_update_succeed -caller_pid ")) << Log();
    ExpectGameAt(data_->Options().game.versions);
    std::filesystem::remove(folder_ / "SorvoLauncher.log");
  }
  EXPECT_EQ(service_.CountRequests("/files/launcher_"), 0u);
}

TEST_F(LauncherUpdateTest, AnUpdateOfTheLauncherRestartsItAndTheNewOneFinishes) {
  Configure("1.0");
  LauncherProcess first(program_, {"-background", "-protocol", "1"});
  // It ends by itself, restarting.
  EXPECT_EQ(first.Word().value_or(0) & 0xFFu, 0xC2u) << Log();
  EXPECT_TRUE(Contains(Log(), L"-commit 2.0 -background\"")) << Log();

  // The new launcher committed the version and tells the tray so.
  ASSERT_TRUE(WaitUntil([this] { return RequestSender(L"sync") != 0; }, std::chrono::seconds(120))) << Log();
  const pid_t second = RequestSender(L"sync");
  ASSERT_TRUE(WaitForRequest(L"notify_update_succeed", second)) << Log();
  ::kill(second, SIGTERM);
  EXPECT_TRUE(WaitUntil([second] { return Ended(second); }));

  const std::wstring log = Log();
  EXPECT_TRUE(Contains(log, L"Commit launcher version: version=\"1.0\"")) << log;
  EXPECT_TRUE(Contains(log, L"Stop. Reason: self restart")) << log;
  // The new file took the launcher's place and can be started again.
  const std::string running = ReadBytes(program_.string());
  EXPECT_EQ(running.substr(running.size() - std::string(kNewLauncherMark).size()), kNewLauncherMark);
  EXPECT_FALSE(fs::exists(folder_ / "SorvoLauncher.update"));
  EXPECT_EQ(fs::status(program_).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  const std::string saved = ReadBytes((folder_ / "SorvoLauncher.cfg").string());
  EXPECT_NE(saved.find("<launcher_ver>2.0</launcher_ver>"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("apply_updates"), std::string::npos) << saved;
  ExpectGameAt(data_->Options().game.versions);
}

// A launcher of another session (another runtime folder, so other
// instance mutexes) started while one updates the same game folder ends as
// a second launcher of one session does, before its log; the update ends
// with the game at the new version.
TEST_F(LauncherUpdateTest, ALauncherOfAnotherSessionEndsWhileOneUpdatesTheFolder) {
  Configure("2.0");
  // The first download waits until the test lets it go.
  zm::testing::AnswerHold hold;
  service_.SetOverride(
      hold.HoldFirst([](const ServiceRequest& request) { return request.Path().rfind("/files/", 0) == 0; }));
  LauncherProcess first(program_, {"-background", "-protocol", "1"});
  ASSERT_TRUE(WaitUntil([&hold] { return hold.Holding(); }, std::chrono::seconds(120))) << Log();

  {
    zm::testing::TempFolder otherSession;
    const zm::testing::ScopedEnvironment runtime(zm::platform::kRuntimeFolderVariable,
                                                 (otherSession / "run").string());
    LauncherProcess second(program_, {"-background", "-protocol", "1"});
    // Reason 16, "other app is running", in background mode.
    EXPECT_EQ(second.Word(), 0x010000D0u) << Log();
    // One that went on would have started a tray host of its own session.
    LauncherProcess(tray_, {"-protocol", "1", "-command", "shutdown"}).Word();
  }
  hold.Release();
  ASSERT_TRUE(WaitUntil([this] { return Contains(Log(), L"\t\tUpdate complete\r\n"); }, std::chrono::seconds(120)))
      << Log();
  first.Terminate();
  EXPECT_EQ(first.Word().value_or(0) & 0xFFu, 0xC8u);
  ExpectGameAt(data_->Options().game.versions);
  // Only the first launcher started the log.
  const std::wstring log = Log();
  std::size_t starts = 0;
  for (std::size_t at = log.find(L"Log started:"); at != std::wstring::npos; at = log.find(L"Log started:", at + 1)) {
    ++starts;
  }
  EXPECT_EQ(starts, 1u) << log;
}

}  // namespace
