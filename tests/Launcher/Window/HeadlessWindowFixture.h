#pragma once
// The launcher's main window on the headless page host, as the window tests
// make it: the built-in texts and the test pages at hand, an application
// object, the log in the test's hand and a window the test opens with the
// host, activities and application it wants.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "Base/Log/LogQueue.h"
#include "Launcher/App/LauncherApp.h"
#include "Launcher/Html/PageProtocolScenarios.h"
#include "Launcher/Page/HeadlessPageHost.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Update/Notices/MainWindowLink.h"
#include "support/FakeClock.h"
#include "support/GlobalConfig.h"
#include "support/LocalizedTexts.h"

namespace zm::testing {

class HeadlessWindowTest : public GlobalConfigTest {
 protected:
  HeadlessWindowTest() = default;
  // With the process clock in the test's hand from before the application
  // object is made until after it is gone (its timer queue reads it).
  explicit HeadlessWindowTest(std::uint64_t bootMs) : fakeClock_(std::make_unique<FakeClock>(bootMs)) {}

  void SetUp() override {
    GlobalConfigTest::SetUp();
    // The application object took the log for its file.
    utils::LogQueue::Instance().SetSink(&log_);
    LoadTexts();
    platform::RegisterResources(kTestPages, 2);
  }
  void TearDown() override {
    DropWindow();
    platform::UnregisterResources(kTestPages);
    GlobalConfigTest::TearDown();
  }

  // The localised texts; a program that keeps them out tests a launcher
  // without any page folder.
  virtual void LoadTexts() { LoadBuiltInTexts(); }

  // The window on the test page, the application's main window from now on.
  void OpenWindow(std::unique_ptr<HeadlessPageHost> host, const LauncherActivities& activities,
                  MainWindowApplication application) {
    closed_ = false;
    host_ = host.get();
    window_ = std::make_unique<ZMLauncherWnd>(loop_, std::move(host), kTestPageUrl, activities, std::move(application));
    window_->SetOnDestroyed([this] { closed_ = true; });
    SetApplicationMainWindow(window_->Ref());
  }
  void DropWindow() {
    SetApplicationMainWindow({});
    window_.reset();
  }
  // True once the page has loaded and the window shows.
  bool WaitForPage() { return PumpUntil(loop_, [&] { return host_->Shown() != IPageHost::ShowMode::Hidden; }); }

  std::unique_ptr<FakeClock> fakeClock_;
  platform::MessageLoop loop_{platform::MessageLoop::OnDefaultContext()};
  ZMLauncherApp app_{loop_, String(), ZMLauncherApp::Services()};
  HeadlessPageHost* host_ = nullptr;
  std::unique_ptr<ZMLauncherWnd> window_;
  bool closed_ = false;
};

}  // namespace zm::testing
