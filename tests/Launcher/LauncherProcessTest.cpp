// The launcher program itself, started in a temporary installation folder
// in each of its modes: the termination word it leaves through the exit
// channel, and its log. No display is needed: the page runs on the
// headless host, and the modes without a window never ask for one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/Firewall/NoHostFirewall.h"
#include "Launcher/Page/LauncherViews.h"
#include "Tray/Views/TrayViews.h"
#include "support/Processes/ChildProcess.h"
#include "support/Processes/LauncherProcess.h"
#include "support/Processes/ProgramViews.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace {

using zm::testing::ReadBytes;
using zm::testing::WriteBytes;

using Launcher = zm::testing::LauncherProcess;

class LauncherProcessTest : public ::testing::Test {
 protected:
  LauncherProcessTest() {
    std::filesystem::copy_file(LAUNCHER_PROGRAM, program_);
    ::chmod(program_.c_str(), 0755);
    zm::testing::LinkViewsBeside(LAUNCHER_PROGRAM, program_, kLauncherViewsModule);
  }

  std::optional<std::uint32_t> Run(std::vector<std::string> args) { return Launcher(program_, std::move(args)).Word(); }

  std::wstring Log(const std::string& name = "SorvoLauncher.log") const {
    return zm::testing::ReadProgramLog(folder_ / name);
  }
  static bool Has(const std::wstring& text, const std::wstring& part) { return zm::testing::Contains(text, part); }

  static bool WaitForWindow(const Launcher& launcher) { return zm::testing::WaitForLauncherWindow(launcher); }

  zm::testing::TempFolder folder_;
  std::filesystem::path program_ = folder_ / "SorvoLauncher";
  zm::testing::ScopedEnvironment headless_{"VELMORA_PAGE_HOST", "headless"};
  // Not one of these modes may need a display.
  zm::testing::ScopedEnvironment noDisplay_{"DISPLAY", ""};
  zm::testing::ScopedEnvironment noWayland_{"WAYLAND_DISPLAY", ""};
};

TEST_F(LauncherProcessTest, ANormalStartRunsUntilItIsClosedAndASecondStartGivesWay) {
  Launcher first(program_, {});
  ASSERT_TRUE(WaitForWindow(first));
  EXPECT_EQ(Run({}), 0x01000010u);
  EXPECT_EQ(Run({"-background"}), 0x010000D0u);
  first.Terminate();
  EXPECT_EQ(first.Word(), 0x01000008u);

  const std::wstring log = Log();
  EXPECT_TRUE(Has(log, L"Start \"SorvoLauncher\" params=\"\""));
  EXPECT_TRUE(Has(log, L"Create update folder: path=\"" + folder_.path().wstring() + L"/Updates\""));
  EXPECT_TRUE(Has(log, L"Stop. Reason: process terminated; Code: 0x01000008"));
  // The instances that gave way never opened the log.
  EXPECT_EQ(log.find(L"Log started:"), log.rfind(L"Log started:"));
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "UpdatesData" / "temp"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "SorvoLauncher.cfg"));
}

TEST_F(LauncherProcessTest, ARestartWaitsForTheRunningLauncher) {
  Launcher first(program_, {});
  ASSERT_TRUE(WaitForWindow(first));
  Launcher restarted(program_, {"-restart", "-session_id", "0123456789abcdef0123456789ABCDEF"});
  first.Terminate();
  EXPECT_EQ(first.Word(), 0x01000008u);
  // Only then does the second get through its start.
  ASSERT_TRUE(WaitForWindow(restarted));
  EXPECT_TRUE(Has(Log(), L"Session id=\"0123456789ABCDEF0123456789ABCDEF\""));
  restarted.Terminate();
  EXPECT_EQ(restarted.Word(), 0x01000008u);
}

TEST_F(LauncherProcessTest, TheBackgroundModeCarriesItsModeInEveryWord) {
  Launcher background(program_, {"-background", "-protocol", "1"});
  ASSERT_TRUE(WaitForWindow(background));
  background.Terminate();
  EXPECT_EQ(background.Word(), 0x010000C8u);
  EXPECT_TRUE(Has(Log(), L"Mode: background; Reason: process terminated; Code: 0x010000C8"));

  // Another protocol than 1 ends the run after the start information.
  EXPECT_EQ(Run({"-background", "-protocol", "2"}), 0x010000D3u);
  const std::wstring log = Log();
  EXPECT_TRUE(Has(log, L"Received invalid -protocol option (2) "));
  EXPECT_TRUE(Has(log, L"Start \"SorvoLauncher\" params=\"-background -protocol 2\""));
  EXPECT_TRUE(Has(log, L"Stop. Mode: background; Reason: operation has invalid specification; Code: 0x010000D3"));
}

TEST_F(LauncherProcessTest, TheOpenPortsModeOnlyRunsItsJob) {
  const zm::testing::NoHostFirewall noHost;
  const std::filesystem::path store = folder_ / "firewall.xml";
  zm::testing::ScopedEnvironment storeFile("VELMORA_FIREWALL_FILE", store.string());
  EXPECT_EQ(Run({"-openports", "-check_updates"}), 0x01000111u);
  EXPECT_NE(ReadBytes(program_.string() + ".out").find("Add allow rule: name=\"Sorvo out\""), std::string::npos);
  const std::string rules = ReadBytes(store.string());
  EXPECT_NE(rules.find("Sorvo_Launcher in"), std::string::npos);
  EXPECT_NE(rules.find("SorvoLauncher"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "SorvoLauncher.log"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "logs"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "SorvoLauncher.cfg"));

  // A store that cannot be written ends with the failing step and kind.
  zm::testing::ScopedEnvironment noStore("VELMORA_FIREWALL_FILE", (program_ / "firewall.xml").string());
  const std::uint32_t word = Run({"-openports"}).value_or(0);
  EXPECT_EQ(word & 0xFF000FFFu, 0x01000111u);
  EXPECT_NE(word & 0x00FFF000u, 0u) << std::hex << word;
}

TEST_F(LauncherProcessTest, AnInvalidPendingUpdateFailsTheStart) {
  WriteBytes((folder_ / "SorvoLauncher.cfg").string(),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><options>apply_updates</options></info>\n");
  WriteBytes((folder_ / "SorvoLauncher.cfg.update").string(), "<info><lang>en</info>");
  EXPECT_EQ(Run({}), 0x01000009u);
  const std::wstring log = Log();
  EXPECT_TRUE(Has(log, L"Process configuration file: '" + folder_.path().wstring() + L"/SorvoLauncher.cfg.update'"));
  EXPECT_TRUE(Has(log, L"Can't apply config update. Update file loading failed "));
  EXPECT_TRUE(Has(log, L"Can't apply config update\r\nThe application cannot continue."));
  EXPECT_TRUE(Has(log, L"Stop. Reason: fail during initialization; Code: 0x01000009"));
  // Nothing was saved over the pending state.
  EXPECT_TRUE(std::filesystem::exists(folder_ / "SorvoLauncher.cfg.update"));
}

TEST_F(LauncherProcessTest, AValidPendingUpdateIsAppliedOnceAndTheVersionCommitted) {
  WriteBytes((folder_ / "SorvoLauncher.cfg.update").string(),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><game_title>Sorvo Updated</game_title></info>\n");
  Launcher launcher(program_, {"-commit", "1.2.3.4"});
  ASSERT_TRUE(WaitForWindow(launcher));
  launcher.Terminate();
  EXPECT_EQ(launcher.Word(), 0x01000008u);
  EXPECT_TRUE(Has(Log(), L"Commit launcher version: version=\"unknown\""));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "SorvoLauncher.cfg.update"));
  const std::string saved = ReadBytes((folder_ / "SorvoLauncher.cfg").string());
  EXPECT_NE(saved.find("<game_title>Sorvo Updated</game_title>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<launcher_ver>1.2.3.4</launcher_ver>"), std::string::npos) << saved;
  // The marker is cleared again by the second save.
  EXPECT_EQ(saved.find("apply_updates"), std::string::npos) << saved;
}

TEST_F(LauncherProcessTest, StartUpFailuresEndWithFailDuringInitialization) {
  // An unreadable configuration.
  const std::wstring configPath = folder_.path().wstring() + L"/SorvoLauncher.cfg";
  std::filesystem::create_symlink(folder_ / "gone.cfg", folder_ / "SorvoLauncher.cfg");
  EXPECT_EQ(Run({}), 0x01000009u);
  EXPECT_TRUE(Has(Log(), L"Can't read configuration file: " + configPath));
  std::filesystem::remove(folder_ / "SorvoLauncher.cfg");

  // One that reads as missing but cannot be saved.
  std::filesystem::create_directory(folder_ / "SorvoLauncher.cfg");
  EXPECT_EQ(Run({}), 0x01000009u);
  EXPECT_TRUE(Has(Log(), L"Unable to save config file: " + configPath));
  std::filesystem::remove(folder_ / "SorvoLauncher.cfg");

  // A temporary folder that cannot be made (the runs before made it).
  std::filesystem::remove_all(folder_ / "UpdatesData");
  std::filesystem::create_directory(folder_ / "UpdatesData");
  WriteBytes((folder_ / "UpdatesData" / "temp").string(), "in the way");
  EXPECT_EQ(Run({"-background"}), 0x010000C9u);
  EXPECT_TRUE(Has(Log(), L"Can't create temp folder"));
  std::filesystem::remove(folder_ / "UpdatesData" / "temp");

  // A folder the launcher may not write to: there is no elevated restart,
  // and the log it names is in the user's state folder.
  {
    zm::testing::TempFolder state;
    zm::testing::ScopedEnvironment stateHome("XDG_STATE_HOME", state.path().string());
    zm::testing::ScopedEnvironment noAccess("VELMORA_TEST_NO_FOLDER_ACCESS", folder_.path().string());
    std::filesystem::remove(folder_ / "SorvoLauncher.log");
    EXPECT_EQ(Run({}), 0x01000009u);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "SorvoLauncher.log"));
    const std::filesystem::path stateLog = state / "velmora" / "logs" / "SorvoLauncher.log";
    const std::wstring log = zm::testing::ReadProgramLog(stateLog);
    EXPECT_TRUE(Has(log, L"The working folder cannot be written: " + folder_.path().wstring()));
    EXPECT_TRUE(Has(log, L"Unable to read or write the game files.\r\n" + folder_.path().wstring() +
                             L"\r\nThe application cannot continue.\r\nFor details, see log file.\r\n" +
                             stateLog.wstring()))
        << log;
    EXPECT_TRUE(Has(log, L"Stop. Reason: fail during initialization; Code: 0x01000009"));
  }

  // No display for the window of a normal start: the views beside the
  // program load and find none.
  zm::testing::ScopedEnvironment desktop("VELMORA_PAGE_HOST", "desktop");
  EXPECT_EQ(Run({}), 0x01000009u);
  EXPECT_TRUE(Has(Log(), L"The desktop cannot be reached: no display can be opened"));
  EXPECT_TRUE(Has(Log(), L"The launcher's window cannot be shown: no display is available"));
  EXPECT_FALSE(Has(Log(), L"The window views cannot be loaded"));

  // Without the views beside it the start fails the same way, saying why.
  std::filesystem::remove(folder_ / kLauncherViewsModule);
  EXPECT_EQ(Run({}), 0x01000009u);
  EXPECT_TRUE(Has(Log(), L"The window views cannot be loaded: " + std::filesystem::canonical(folder_.path()).wstring() +
                             L"/SorvoLauncherViews.so: cannot open shared object file"))
      << Log();
  EXPECT_TRUE(Has(Log(), L"The launcher's window cannot be shown: no display is available"));
}

// A configuration whose text cannot be loaded still holds the installed
// versions and the service: the start stops as for one it cannot read, and
// the file stays as it is.
TEST_F(LauncherProcessTest, AConfigurationItCannotLoadStopsTheStartAndStaysAsItIs) {
  const std::filesystem::path config = folder_ / "SorvoLauncher.cfg";
  const std::string text =
      "<info><patch_info_urls><item>URL</item></patch_info_urls><client_ver>1.0</client_ver><lang>de</lang";
  const std::wstring box = L"Can't read configuration file: " + config.wstring() +
                           L"\r\nThe application cannot continue.\r\nFor details, see log file.";
  const struct {
    std::vector<std::string> args;
    std::uint32_t word;
    const char* log;
    bool box;
  } runs[] = {
      {{}, 0x01000009u, "SorvoLauncher.log", true},
      {{"-check_updates"}, 0x01000089u, "logs/SorvoLauncher_check_updates.log", false},
  };
  WriteBytes(config.string(), text);
  for (const auto& run : runs) {
    SCOPED_TRACE(run.log);
    std::filesystem::remove(folder_ / run.log);
    EXPECT_EQ(Run(run.args), run.word);
    const std::wstring log = Log(run.log);
    EXPECT_TRUE(Has(log, L"ERROR:\tConfiguration file loading failed. 'Not a configuration document'\r\n")) << log;
    EXPECT_FALSE(Has(log, L"Using configuration defaults")) << log;
    EXPECT_EQ(Has(log, L"Message box"), run.box) << log;
    EXPECT_EQ(Has(log, box), run.box) << log;
    EXPECT_TRUE(Has(log, L"Reason: fail during initialization")) << log;
    EXPECT_EQ(ReadBytes(config.string()), text);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "SorvoLauncher.cfg.broken"));
  }
}

// A game folder the user cannot write: the check-only mode logs where the
// normal start does, in the user's state folder; the open-ports job keeps
// to the console.
TEST_F(LauncherProcessTest, AFolderItCannotWriteIsLoggedInTheStateFolder) {
  zm::testing::TempFolder state;
  zm::testing::ScopedEnvironment stateHome("XDG_STATE_HOME", state.path().string());
  zm::testing::ScopedEnvironment noAccess("VELMORA_TEST_NO_FOLDER_ACCESS", folder_.path().string());
  const std::filesystem::path logs = state / "velmora" / "logs";

  const std::uint32_t word = Run({"-check_updates"}).value_or(0);
  EXPECT_EQ(word & 0xFF0000FFu, 0x01000091u) << std::hex << word;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "logs"));
  const std::wstring log = zm::testing::ReadProgramLog(logs / "SorvoLauncher_check_updates.log");
  EXPECT_TRUE(Has(log, L"WARNING:\tThe working folder cannot be written: " + folder_.path().wstring() + L"\r\n"))
      << log;
  EXPECT_TRUE(Has(log, L"Start \"SorvoLauncher\" params=\"-check_updates\"")) << log;
  EXPECT_TRUE(Has(log, L"Stop. Mode: check updates; Reason: operation finished")) << log;

  const zm::testing::NoHostFirewall noHost;
  zm::testing::ScopedEnvironment storeFile("VELMORA_FIREWALL_FILE", (state / "firewall.xml").string());
  EXPECT_EQ(Run({"-openports"}), 0x01000111u);
  std::vector<std::filesystem::path> written;
  std::error_code none;
  for (const auto& entry : std::filesystem::directory_iterator(logs, none)) written.push_back(entry.path().filename());
  EXPECT_EQ(written, std::vector<std::filesystem::path>{"SorvoLauncher_check_updates.log"});
  EXPECT_FALSE(std::filesystem::exists(folder_ / "logs"));
}

// The window libraries come only with the views module: neither program
// names them itself, so no mode without a window loads them.
TEST_F(LauncherProcessTest, TheProgramsLinkNoWindowLibrary) {
  for (const char* program : {LAUNCHER_PROGRAM, TRAY_PROGRAM}) {
    SCOPED_TRACE(program);
    zm::testing::ChildOptions options;
    // The dynamic loader lists what it loads and ends.
    options.set = {{"LD_TRACE_LOADED_OBJECTS", "1"}};
    zm::testing::ChildProcess child({program}, options);
    std::string loaded;
    for (std::string line = child.ReadLine(); !line.empty(); line = child.ReadLine()) loaded += line + "\n";
    EXPECT_EQ(child.Wait(), 0);
    // The listing is whole: it holds what every program links.
    EXPECT_NE(loaded.find("libstdc++"), std::string::npos) << loaded;
    for (const char* library : zm::testing::kWindowLibraries) {
      EXPECT_EQ(loaded.find(library), std::string::npos) << library << " in\n" << loaded;
    }
  }
}

// The launcher beside the real tray updater program, automatic updates on.
class LauncherTrayTest : public LauncherProcessTest {
 protected:
  LauncherTrayTest() {
    std::filesystem::copy_file(TRAY_PROGRAM, tray_);
    ::chmod(tray_.c_str(), 0755);
    zm::testing::LinkViewsBeside(TRAY_PROGRAM, tray_, kTrayViewsModule);
    WriteBytes((folder_ / "SorvoLauncher.cfg").string(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><auto_update>3</auto_update><lang>en</lang></info>\n");
  }
  ~LauncherTrayTest() override {
    // The host of this folder leaves with its game.
    Launcher(tray_, {"-protocol", "1", "-command", "shutdown"}).Word();
  }

  std::wstring TrayLog(const std::string& name = "VelmoraGameUpdater.log") const {
    if (!std::filesystem::exists(folder_ / "logs" / name)) return std::wstring();
    return Log("logs/" + name);
  }
  // Waits (within a bound) until the text holds the part.
  static bool WaitFor(const std::function<std::wstring()>& text, const std::wstring& part) {
    for (int i = 0; i < 3000; ++i) {
      if (Has(text(), part)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The tray host tracks the launcher and may take its word first; the
  // exit status still carries the word's low byte.
  static std::uint32_t LowByte(Launcher& launcher) { return launcher.Word().value_or(0xFFFFFFFFu) & 0xFFu; }
  std::function<std::wstring()> Requests() const { return [this] { return TrayLog(); }; }
  std::function<std::wstring()> Host() const { return [this] { return TrayLog("VelmoraGameUpdater_host.log"); }; }

  std::filesystem::path tray_ = folder_ / "VelmoraGameUpdater";
  zm::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", (folder_ / "config").string()};
};

// What the log says of a start of a fresh installation: only that it has no
// configuration and no application-type file yet, each once.
TEST_F(LauncherTrayTest, AFreshInstallationLogsNothingAmiss) {
  std::filesystem::remove(folder_ / "SorvoLauncher.cfg");
  Launcher first(program_, {});
  ASSERT_TRUE(WaitForWindow(first));
  ASSERT_TRUE(WaitFor(Requests(), L"-command notify_started -caller_pid " + std::to_wstring(first.pid())));
  // The tray's request has read the configuration by then.
  ASSERT_TRUE(WaitFor(Requests(), L"Attaching to host..."));
  first.Terminate();
  EXPECT_EQ(LowByte(first), 0x08u);

  const auto amiss = [](const std::wstring& log) {
    std::vector<std::wstring> lines;
    for (const wchar_t* kind : {L"ERROR:", L"WARNING:"}) {
      for (std::size_t at = log.find(kind); at != std::wstring::npos; at = log.find(kind, at + 1)) {
        lines.push_back(log.substr(at, log.find(L'\r', at) - at));
      }
    }
    return lines;
  };
  const std::wstring noAppType = L"WARNING:\tError during reading of \"app_type.xml\".";
  EXPECT_EQ(amiss(Log()), (std::vector<std::wstring>{noAppType, L"WARNING:\tMissing file. Using configuration defaults"}));
  EXPECT_FALSE(TrayLog().empty());
  EXPECT_EQ(amiss(TrayLog()), std::vector<std::wstring>{noAppType});
}

TEST_F(LauncherTrayTest, AStartNotifiesTheTrayAndARestartSyncsIt) {
  Launcher first(program_, {});
  ASSERT_TRUE(WaitForWindow(first));
  const std::wstring pid = std::to_wstring(first.pid());
  const std::wstring request = L"-protocol 1 -command notify_started -caller_pid " + pid;
  ASSERT_TRUE(WaitFor(Requests(), L"params=\"" + request + L"\""));
  // The tray became host and watches the launcher.
  ASSERT_TRUE(WaitFor(Host(), L"Start proc tracking: pid=" + pid));
  EXPECT_TRUE(Has(Log(), L"\t\tRunning tray request: " + tray_.wstring() + L" " + request + L"\r\n"));
  EXPECT_TRUE(Has(Log(), L"\t\tTray executable has been added to startup\r\n"));
  EXPECT_NE(ReadBytes((folder_ / "config/autostart/velmora-sorvo.desktop").string()).find(tray_.string()),
            std::string::npos);
  first.Terminate();
  EXPECT_EQ(LowByte(first), 0x08u);

  // A restarted launcher asks the tray to sync, in its mode.
  Launcher restarted(program_, {"-restart", "-background"});
  ASSERT_TRUE(WaitForWindow(restarted));
  const std::wstring sync = L"params=\"-protocol 1 -command sync -caller_pid " + std::to_wstring(restarted.pid()) +
                            L" -caller_mode 3\"";
  EXPECT_TRUE(WaitFor(Requests(), sync));
  restarted.Terminate();
  EXPECT_EQ(LowByte(restarted), 0xC8u);

  // Automatic updates off: the autostart value goes.
  WriteBytes((folder_ / "SorvoLauncher.cfg").string(), "<info><auto_update>1</auto_update></info>");
  Launcher disabled(program_, {});
  ASSERT_TRUE(WaitForWindow(disabled));
  EXPECT_TRUE(WaitFor([this] { return Log(); }, L"\t\tTray executable has been removed from startup\r\n"));
  disabled.Terminate();
  EXPECT_EQ(LowByte(disabled), 0x08u);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "config/autostart/velmora-sorvo.desktop"));
}

TEST_F(LauncherTrayTest, ACommittedSelfUpdateSwapsTheTrayAndKeepsTheInstalledType) {
  // The game is fully installed; an update left a new tray program and configuration.
  WriteBytes((folder_ / "app_type.xml").string(),
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<protocol name=\"app_type\" version=\"3.0\">"
             "<app_type>full</app_type><switch_to_type>full</switch_to_type></protocol>\n");
  WriteBytes((folder_ / "SorvoLauncher.cfg").string(),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><options>apply_updates</options>"
             "<auto_update>3</auto_update><lang>en</lang></info>\n");
  WriteBytes((folder_ / "SorvoLauncher.cfg.update").string(),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><auto_update>2</auto_update></info>\n");
  std::filesystem::rename(tray_, folder_ / "VelmoraGameUpdater.update");
  WriteBytes(tray_.string(), "old tray");

  Launcher launcher(program_, {"-commit", "1.2.3.4", "-session_id", "0123456789abcdef0123456789ABCDEF"});
  ASSERT_TRUE(WaitForWindow(launcher));
  const std::wstring pid = std::to_wstring(launcher.pid());
  ASSERT_TRUE(WaitFor(Requests(), L"params=\"-protocol 1 -command sync -caller_pid " + pid + L" -upgraded\""));
  launcher.Terminate();
  EXPECT_EQ(LowByte(launcher), 0x08u);

  const std::wstring log = Log();
  EXPECT_TRUE(Has(log, L"\t\tReplace \"VelmoraGameUpdater.exe\" with \"VelmoraGameUpdater.exe.update\"\r\n"));
  EXPECT_TRUE(Has(log, L"\t\tCommit launcher version: version=\"unknown\"\r\n"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "VelmoraGameUpdater.update"));
  bool kept = false;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    if (entry.path().extension() == ".killme") kept = ReadBytes(entry.path().string()) == "old tray";
  }
  EXPECT_TRUE(kept);
  const std::string saved = ReadBytes((folder_ / "SorvoLauncher.cfg").string());
  EXPECT_NE(saved.find("<auto_update>2</auto_update>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<launcher_ver>1.2.3.4</launcher_ver>"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("apply_updates"), std::string::npos) << saved;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "SorvoLauncher.cfg.update"));
  // The start rewrote the application-type file without losing what is installed.
  const std::string appType = ReadBytes((folder_ / "app_type.xml").string());
  EXPECT_NE(appType.find("<app_type>full</app_type>"), std::string::npos) << appType;
}

}  // namespace
