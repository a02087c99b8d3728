// The launcher program with its main window on the headless page host,
// driven as its page would drive it (lines appended to the page-input
// file) and watched through the page-script trace, its log, its exit word
// and the game folder: the page's load updates the game against the test
// update service, Play starts the game client, the open-ports button runs
// the firewall job in a launcher of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Launcher/Firewall/NoHostFirewall.h"
#include "Launcher/MainWindowProcessFixture.h"
#include "support/Processes/FakeLauncher.h"
#include "support/Processes/LauncherProcess.h"
#include "support/Desktop/PrivateSystemBus.h"
#include "support/Servers/UpdateService.h"

namespace {

using zm::testing::DemoGame;
using Launcher = zm::testing::LauncherProcess;
using zm::testing::ReadBytes;
using zm::testing::WriteBytes;

class MainWindowEndToEndTest : public zm::testing::MainWindowProcessTest {
 protected:
  // The configuration of a game at version 1 whose updates come from url.
  void WriteConfiguration(const std::string& url) const {
    WriteBytes((game_ / "SorvoLauncher.cfg").string(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><lang>en</lang>"
               // Volumes over HTTP from the service alone: no torrent session.
               "<launcher_transport>2</launcher_transport>"
               "<auto_update>1</auto_update>"
               "<client_ver>1.0</client_ver><content_ver>1.0</content_ver>"
               "<supported_launch_types>default,safe,reset_graphics</supported_launch_types>"
               "<patch_info_urls><item>" + url + "</item></patch_info_urls></info>\n");
  }
};

TEST_F(MainWindowEndToEndTest, ThePageLoadUpdatesTheGameAndPlayStartsTheClient) {
  zm::testing::UpdateServiceOptions options;
  options.game.size = 160 * 1024;
  options.volumeSize = "24k";
  const zm::testing::UpdateServiceData data(folder_ / "service", options);
  zm::testing::UpdateService service(data);
  service.SetTorrents(false);
  const int latest = service.Latest();
  ASSERT_GT(latest, 1);
  data.Game().WriteAll(game_, 1);
  WriteConfiguration(service.UpdateUrl());

  Launcher launcher(program_, {});
  ASSERT_TRUE(zm::testing::WaitForLauncherWindow(launcher));
  Page("submit cmd=PCMD_ON_LOAD_LAUNCHER");
  ASSERT_TRUE(TraceHas(Call("setStatusMsg", {English(L"UPDATE_STATE_COMPLETE"), "COMPLETED"}))) << Trace();
  // The configuration records the new version once the update has saved it.
  ASSERT_TRUE(WaitFor([&] {
    const std::string saved = Configuration();
    return saved.find("<client_ver>" + DemoGame::VersionText(latest) + "</client_ver>") != std::string::npos &&
           saved.find("<content_ver>" + DemoGame::VersionText(latest) + "</content_ver>") != std::string::npos;
  })) << Configuration();

  // The game folder holds exactly the new version's files.
  std::map<std::string, std::string> expected;
  for (const std::string& part : DemoGame::Parts()) {
    for (const std::string& file : data.Game().Files(part, latest)) expected[file] = data.Game().Bytes(file, latest);
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(game_)) {
    const std::string name = std::filesystem::relative(entry.path(), game_).string();
    const std::string top = name.substr(0, name.find('/'));
    if (!entry.is_regular_file() || !(top == "sorvo" || top == "bin" || top == "data" || top == "content")) continue;
    const auto found = expected.find(name);
    if (found == expected.end()) {
      ADD_FAILURE() << name << " is not part of version " << latest;
      continue;
    }
    EXPECT_TRUE(ReadBytes(entry.path().string()) == found->second) << name << " is not as in version " << latest;
    expected.erase(found);
  }
  for (const auto& [name, bytes] : expected) ADD_FAILURE() << name << " is missing";
  EXPECT_NE(service.CountRequests("/update"), 0u);
  EXPECT_NE(service.CountRequests("/files/"), 0u);

  // Ctrl+L writes the update's state to the log.
  Page("key L ctrl");
  EXPECT_TRUE(WaitFor([&] { return Log().find(L"Internal launcher state:") != std::wstring::npos; }));

  // Play: the installed client, swapped for one that records its arguments.
  zm::testing::FakeLauncher client(FAKE_LAUNCHER, game_, "sorvo.exe");
  client.Plan("hold_mutex Sorvo\nword 0\n");
  Page("submit cmd=PCMD_ON_PLAY&launch_options=safe%2Creset_graphics");
  // The game is complete: the launcher leaves it to the client.
  EXPECT_EQ(launcher.Word(), 0x01000004u);
  ASSERT_TRUE(WaitFor([&] { return !client.Runs().empty(); }));
  const auto runs = client.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"sorvo_wait_for_mutex", "-rg", "-safe"}));
  EXPECT_EQ(std::filesystem::path(runs[0].cwd), game_);
  const std::wstring log = Log();
  EXPECT_NE(log.find(L"User has launched client. Executable: sorvo.exe -rg -safe"), std::wstring::npos);
  EXPECT_NE(log.find(L"Reason: user started game; Code: 0x01000004"), std::wstring::npos) << log;
}

TEST_F(MainWindowEndToEndTest, TheOpenPortsButtonRunsTheJobAndTellsThePage) {
  const zm::testing::NoHostFirewall noHost;
  WriteConfiguration("http://127.0.0.1:1/update");
  const std::filesystem::path store = folder_ / "firewall.xml";
  {
    zm::testing::ScopedEnvironment storeFile("VELMORA_FIREWALL_FILE", store.string());
    Launcher launcher(program_, {});
    ASSERT_TRUE(zm::testing::WaitForLauncherWindow(launcher));
    Page("submit cmd=PCMD_ON_OPEN_PORTS");
    EXPECT_TRUE(TraceHas(Call("setOpenportsExecutionResult", {"TRUE", English(L"OPENPORTS_SUCCEED")}))) << Trace();
    const std::string rules = ReadBytes(store.string());
    for (const char* name : {"Sorvo_Launcher in", "Sorvo_Launcher out", "Sorvo in", "Sorvo out"}) {
      EXPECT_NE(rules.find(name), std::string::npos) << name << "\n" << rules;
    }
    EXPECT_NE(Log().find(L"Openports succeed"), std::wstring::npos);
    Page("submit cmd=PCMD_ON_EXIT_YES");
    EXPECT_EQ(launcher.Word(), 0x01000003u);
  }

  // A firewall service the launcher cannot change: the page tells the
  // player to open the ports there.
  {
    zm::testing::PrivateSystemBus bus;
    ASSERT_TRUE(bus.StartService(SYSTEMD_TEMPLATE, "org.freedesktop.systemd1",
                                 R"({"units": {"nftables.service": "active"}})"));
    zm::testing::ScopedEnvironment storeFile("VELMORA_FIREWALL_FILE", store.string());
    std::filesystem::remove(trace_);
    WriteBytes(input_.string(), "");
    Launcher launcher(program_, {});
    ASSERT_TRUE(zm::testing::WaitForLauncherWindow(launcher));
    Page("submit cmd=PCMD_ON_OPEN_PORTS");
    EXPECT_TRUE(
        TraceHas(Call("setOpenportsExecutionResult", {"FALSE", English(L"OPENPORTS_ERROR_FIREWALL_UNMANAGED")})))
        << Trace();
    Page("submit cmd=PCMD_ON_EXIT_YES");
    EXPECT_EQ(launcher.Word(), 0x01000003u);
  }

  // A store that cannot be written: the page gets the refusal.
  std::filesystem::remove(trace_);
  zm::testing::ScopedEnvironment noStore("VELMORA_FIREWALL_FILE", (program_ / "firewall.xml").string());
  WriteBytes(input_.string(), "");
  Launcher launcher(program_, {});
  ASSERT_TRUE(zm::testing::WaitForLauncherWindow(launcher));
  Page("submit cmd=PCMD_ON_OPEN_PORTS");
  EXPECT_TRUE(TraceHas(Call("setOpenportsExecutionResult", {"FALSE", English(L"OPENPORTS_ERROR_ACCESS_DENIED")})))
      << Trace();
  Page("submit cmd=PCMD_ON_EXIT_YES");
  EXPECT_EQ(launcher.Word(), 0x01000003u);
}

}  // namespace
