// The page's commands without a window: each reaches the window call it
// names, or none. The parts behind the commands are the real ones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Launcher/Page/LauncherPostCmdCreator.h"
#include "Launcher/Window/ActivityHost.h"
#include "Launcher/Window/ClientLauncher.h"
#include "Launcher/Window/IdleAndRetryTimers.h"
#include "Launcher/Window/OptionsChange.h"
#include "Launcher/Window/PageCalls.h"
#include "Launcher/Window/PageCommands.h"
#include "support/GlobalConfig.h"
#include "support/LocalizedTexts.h"

namespace {

// Sends a form body through the real command creator and PageCommands, with lambdas in place of
// the window and the page that write down each call as a line of text. A test compares those lines
// with the ones it expects, so a missing, extra or reordered call fails it.
class PageCommandsTest : public zm::testing::GlobalConfigTest {
 protected:
  // Runs once per test, not per Run, so all rows of a table share one configuration.
  void SetUp() override {
    GlobalConfigTest::SetUp();
    zm::testing::LoadBuiltInTexts();
  }

  // What the window and the page were asked, one line per call.
  std::vector<std::string> Run(const char* body) {
    // Declared first because the lambdas below write to it by reference.
    std::vector<std::string> asked;
    PageCommands::WindowCalls window;
    window.closeLauncher = [&](std::uint32_t code) { asked.push_back("close " + std::to_string(code)); };
    window.minimize = [&] { asked.push_back("minimize"); };
    window.beginMoveDrag = [&] { asked.push_back("drag"); };
    window.openUrl = [&](const zm::String& url) { asked.push_back("open " + url.ToUtf8()); };
    window.initWindowScalingOptions = [&] { asked.push_back("scaling options"); };
    ActivityHost activities({}, nullptr);
    // Only the function name is kept; a wrong argument to a page call would go unnoticed here.
    PageCalls page([&](const wchar_t* function,
                       const std::vector<zm::String>&) { asked.push_back("page " + zm::String(function).ToUtf8()); },
                   activities);
    // Built anew for each body, so no pause or running activity carries over from one command to
    // the next.
    IdleAndRetryTimers timers(nullptr, nullptr, nullptr, activities, page, nullptr);
    ClientLauncher client({}, timers, activities, nullptr, nullptr);
    OptionsChange options(timers, activities, nullptr, nullptr);
    PageCommands commands(window, activities, timers, page, client, options);
    // release() gives up ownership, so nothing in Run frees the command afterwards.
    commands.OnPostCmd(LauncherPostCmdCreator().Create(L"tarrow_launcher:", body).release());
    return asked;
  }
};

TEST_F(PageCommandsTest, EachCommandAsksTheWindowForItsOwnCall) {
  // std::to_string prints decimal, so the expected line is "close 16777219".
  const std::string userClosed = "close " + std::to_string(0x01000003u);
  const struct {
    const char* body;
    bool installMode;
    // The complete list in order; empty means that neither window nor page was called.
    std::vector<std::string> asked;
  } commandCases[] = {
      {"cmd=PCMD_ON_MINIMIZE", false, {"minimize"}},
      {"cmd=PCMD_ON_STARTDRAG", false, {"drag"}},
      {"cmd=PCMD_ON_OPEN_URI&uri=https://example.org/news", false, {"open https://example.org/news"}},
      {"cmd=PCMD_ON_MAILTO&addr=help@example.org", false, {"open mailto:help@example.org"}},
      {"cmd=PCMD_ON_EXIT_YES", false, {userClosed}},
      {"cmd=PCMD_ON_EXIT_YES", true, {userClosed}},
      {"cmd=PCMD_ON_EXIT", false, {userClosed}},
      // The page asks first.
      {"cmd=PCMD_ON_EXIT", true, {"page OnWindowClose"}},
      // Nothing to cancel, no migration to install for, no such command.
      {"cmd=PCMD_ON_CANCEL", false, {}},
      {"cmd=PCMD_INSTALL_ZMC", false, {}},
      {"cmd=PCMD_ON_NOTHING", false, {}},
  };
  for (const auto& command : commandCases) {
    // Set for every row, since the value would otherwise stay from the row before.
    Config()->settings.SetInstallModeEnabled(command.installMode);
    EXPECT_EQ(Run(command.body), command.asked) << command.body << (command.installMode ? " (install mode)" : "");
  }
}

}  // namespace
