// The launcher's two windows without a display: the main window on the
// headless page host (first layout of the page, commands, redirects, the
// ways it closes with its code) and the hidden window of the check-only
// mode (how its run ends, and with which word).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Base/Errors/TerminationCode.h"
#include "Launcher/App/LauncherApp.h"
#include "Launcher/App/ApplicationOfProcess.h"
#include "Launcher/Window/HeadlessWindowFixture.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Launcher/Window/LauncherWndHidden.h"
#include "Launcher/Html/HtmlViewMessages.h"
#include "Launcher/Html/PageProtocolScenarios.h"
#include "Launcher/Page/HeadlessPageHost.h"
#include "Launcher/System/UrlOpener.h"
#include "Update/Activities/Activity.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/MainWindowLink.h"
#include "Update/Notices/PageNotices.h"
#include "support/GlobalConfig.h"

namespace {

using zm::String;
using zm::testing::PumpUntil;
using zm::utils::TerminationCode;

class LauncherWndTest : public zm::testing::HeadlessWindowTest {
 protected:
  void SetUp() override {
    HeadlessWindowTest::SetUp();
    MakeWindow();
  }

  void MakeWindow() {
    OpenWindow(std::make_unique<HeadlessPageHost>(loop_), LauncherActivities{}, ApplicationOfProcess());
  }
};

TEST_F(LauncherWndTest, ThePageShowsOnceItHasLoaded) {
  EXPECT_EQ(host_->Shown(), IPageHost::ShowMode::Hidden);
  ASSERT_TRUE(WaitForPage());
  EXPECT_EQ(host_->CurrentUrl(), zm::testing::kTestPageUrl);
  EXPECT_EQ(host_->Width(), 640);
  EXPECT_EQ(host_->Height(), 400);
  // The taskbar's title, not the page's.
  EXPECT_EQ(host_->WindowTitle(), L"Sorvo Launcher");
  // Centred, then again with the window's scale.
  EXPECT_EQ(host_->CenteredCount(), 2);
  EXPECT_EQ(host_->Shown(), IPageHost::ShowMode::Normal);
  EXPECT_EQ(host_->PresentedCount(), 1);
}

TEST_F(LauncherWndTest, CommandsAreTakenAndRedirectsGoToTheOpener) {
  zm::testing::TempFolder folder;
  const std::string record = (folder / "opened").string();
  zm::testing::ScopedEnvironment opener(zm::utils::kOpenerRecordVariable, record);
  ASSERT_TRUE(WaitForPage());
  // Delivered and deleted (the sanitizer build would see a leak).
  EXPECT_FALSE(host_->SubmitForm(L"tarrow_launcher:", "cmd=PCMD_ON_PLAY&launch_options="));
  EXPECT_FALSE(host_->FollowLink(L"https://example.org/news", PageNavigation::Frame::Main));
  EXPECT_FALSE(host_->FollowLink(L"file:///etc/passwd", PageNavigation::Frame::Main));
  ASSERT_TRUE(PumpUntil(loop_, [&] { return zm::testing::ReadBytes(record) == "https://example.org/news\n"; }));
  zm::testing::PumpAWhile(loop_, 20);
  // Local files are never handed to the desktop.
  EXPECT_EQ(zm::testing::ReadBytes(record), "https://example.org/news\n");
  EXPECT_TRUE(log_.Has(L"Refused to open \"file:///etc/passwd\""));
  EXPECT_FALSE(closed_);
}

TEST_F(LauncherWndTest, ClosingLeavesTheCodeOfItsCause) {
  const struct {
    const char* name;
    std::function<void()> close;
    std::uint32_t code;
  } cases[] = {
      {"the desktop's close button", [this] { host_->PressClose(); }, 0x01000003},
      {"a worker's close", [] { PostCloseLauncher(0x01000005); }, 0x01000005},
      {"a close of the window itself", [this] { window_->CloseLauncher(0x01000004); }, 0x01000004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DropWindow();
    MakeWindow();
    app_.SetTerminationCode(0);
    ASSERT_TRUE(WaitForPage());
    c.close();
    ASSERT_TRUE(PumpUntil(loop_, [&] { return closed_; }));
    EXPECT_EQ(app_.GetTerminationCode(), c.code);
    EXPECT_EQ(host_->Shown(), IPageHost::ShowMode::Hidden);
    EXPECT_TRUE(window_->IsDestroyed());
  }
}

// A check that ends when told, with the word it would report.
class FakeCheck : public Activity {
 public:
  FakeCheck(std::uint32_t finishedWord, bool finishAtOnce) : word_(finishedWord), finishAtOnce_(finishAtOnce) {}
  ~FakeCheck() override { Stop(); }
  zm::String GetStateText() override { return L"fake check"; }
  zm::String GetName() override { return L"FakeCheck"; }
  std::atomic<bool> stopped{false};

 protected:
  bool OnStart() override { return true; }
  void OnTerminated() override {}
  bool Step() override { return finishAtOnce_; }
  void OnStop(bool interrupted) override {
    stopped = true;
    PostCloseLauncher(interrupted ? LauncherWndHidden::InterruptedCheckWord() : word_);
  }

 private:
  std::uint32_t word_;
  bool finishAtOnce_;
};

class LauncherWndHiddenTest : public ::testing::Test {
 protected:
  ~LauncherWndHiddenTest() override { SetApplicationMainWindow({}); }

  // Runs until the window has closed; the word it left.
  std::uint32_t RunToEnd(std::unique_ptr<Activity> check, const std::function<void(LauncherWndHidden&)>& meanwhile) {
    std::uint32_t word = 0xFFFFFFFF;
    bool closed = false;
    LauncherWndHidden window(loop_, std::move(check), [&](std::uint32_t code) { word = code; });
    window.SetOnDestroyed([&] { closed = true; });
    if (meanwhile) meanwhile(window);
    EXPECT_TRUE(PumpUntil(loop_, [&] { return closed; }));
    return word;
  }

  zm::platform::MessageLoop loop_;
};

TEST_F(LauncherWndHiddenTest, TheRunEndsWithTheWordOfTheCheck) {
  TerminationCode updates;
  updates.Init(zm::utils::CM_CHECK_UPDATES, zm::utils::CR_OPERATION_FINISHED);
  updates.SetResult(zm::utils::kCheckResultUpdatesExist);
  EXPECT_EQ(updates.GetCode(), 0x010C8091u);
  EXPECT_EQ(RunToEnd(std::make_unique<FakeCheck>(updates.GetCode(), true), nullptr), 0x010C8091u);
}

TEST_F(LauncherWndHiddenTest, WithoutACheckTheRunEndsInterrupted) {
  EXPECT_EQ(RunToEnd(nullptr, nullptr), 0x0112C092u);
}

TEST_F(LauncherWndHiddenTest, TheTerminateEventStopsARunningCheck) {
  // The watcher's 0 first, then the stopped check's own word, which wins.
  const std::uint32_t word = RunToEnd(std::make_unique<FakeCheck>(0x010C8091u, false), [](LauncherWndHidden& window) {
    zm::platform::PostToWindow(window.Ref(), ZM_ON_CLOSE_LAUNCHER, 0);
  });
  EXPECT_EQ(word, 0x0112C092u);
}

TEST_F(LauncherWndHiddenTest, TheTerminateEventAfterTheResultKeepsTheResult) {
  // The check has posted its result when the watcher's 0 arrives; a real
  // word after it still counts.
  EXPECT_EQ(RunToEnd(nullptr, [](LauncherWndHidden& window) {
              zm::platform::PostToWindow(window.Ref(), ZM_ON_CLOSE_LAUNCHER, 0);
            }),
            0x0112C092u);
  EXPECT_EQ(RunToEnd(nullptr, [](LauncherWndHidden& window) {
              zm::platform::PostToWindow(window.Ref(), ZM_ON_CLOSE_LAUNCHER, 0);
              zm::platform::PostToWindow(window.Ref(), ZM_ON_CLOSE_LAUNCHER, 0x01064091u);
            }),
            0x01064091u);
}

}  // namespace
