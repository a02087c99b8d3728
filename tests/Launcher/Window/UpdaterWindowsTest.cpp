// Windows of updater plug-ins in the main window, on the headless host:
// plug-ins' messages sent from a worker as a plug-in sends them, what each
// create form does to the launcher, one plug-in window at a time, the
// window kept hidden while the launcher sits minimized in the background,
// and sends that never wait on a window that waits on them.

#include <future>
#include <string>

#include "Launcher/Window/MainWindowFixture.h"
#include "Update/Actions/Install/Plugins/UpdaterWindowChannel.h"
#include "Update/Notices/LauncherMessages.h"

namespace {

using zm::testing::MainWindowTest;

class UpdaterWindowsTest : public MainWindowTest {
 protected:
  // The fixture's window again, in a run mode the test sets.
  void SetUp() override {
    MainWindowTest::SetUp();
    SetApplicationMainWindow({});
    window_.reset();
    auto host = std::make_unique<HeadlessPageHost>(loop_);
    host_ = host.get();
    host_->AllowPluginWindows();
    LauncherActivities activities;
    activities.createUpdate = [this] { return std::make_unique<zm::testing::CountingUpdate>(updates_); };
    MainWindowApplication application = ApplicationOfProcess();
    application.runsInBackground = [this] { return background_; };
    window_ = std::make_unique<ZMLauncherWnd>(loop_, std::move(host), zm::testing::kTestPageUrl, activities,
                                              application);
    window_->SetOnDestroyed([this] { closed_ = true; });
    SetApplicationMainWindow(window_->Ref());
    ASSERT_TRUE(PumpUntil([&] { return host_->Shown() != IPageHost::ShowMode::Hidden; }));
  }

  // Sent from a worker, as a plug-in sends it; the UI thread runs meanwhile.
  std::intptr_t Send(UpdaterWindowRequest request) {
    std::future<std::intptr_t> answer = std::async(std::launch::async, [request] {
      return UpdaterWindowChannel::Instance().Send(request);
    });
    EXPECT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return answer.get();
  }
  // A create of the form, whose factory gives the window it is handed.
  UpdaterWindowRequest Create(std::uint32_t message, void* window, void** out) {
    UpdaterWindowRequest request;
    request.message = message;
    request.lparam = reinterpret_cast<std::intptr_t>(out);
    request.owner = &owner_;
    request.createWindow = [this, window](void*) {
      ++made_;
      return window;
    };
    return request;
  }
  UpdaterWindowRequest Plain(std::uint32_t message, std::uintptr_t wparam = 0) {
    UpdaterWindowRequest request;
    request.message = message;
    request.wparam = wparam;
    request.owner = &owner_;
    return request;
  }

  bool background_ = false;
  int owner_ = 0;
  int made_ = 0;
  int first_ = 0;
  int second_ = 0;
};

TEST_F(UpdaterWindowsTest, EachCreateFormShowsOneWindowUntilTheDestroy) {
  const struct {
    const char* name;
    std::uint32_t message;
    bool launcherUsableMeanwhile;
  } forms[] = {{"first form", WM_USER_UPDATER_CREATE_WND, true}, {"second form", WM_USER_UPDATER_CREATE_WND2, false}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    made_ = 0;
    void* out = nullptr;
    ASSERT_EQ(Send(Create(form.message, &first_, &out)), 1);
    EXPECT_EQ(out, &first_);
    EXPECT_EQ(host_->PluginWindow(), &first_);
    EXPECT_TRUE(host_->PluginWindowShown());
    EXPECT_TRUE(window_->HasUpdaterWnd());
    EXPECT_EQ(host_->Sensitive(), form.launcherUsableMeanwhile);

    // A second one while the first is up: refused, the first stays.
    void* again = nullptr;
    EXPECT_EQ(Send(Create(form.message, &second_, &again)), 0);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(made_, 1);
    EXPECT_EQ(host_->PluginWindow(), &first_);

    const int presented = host_->PresentedCount();
    const int destroyed = host_->PluginWindowsDestroyed();
    EXPECT_EQ(Send(Plain(WM_USER_UPDATER_DESTROY_WND)), 1);
    EXPECT_EQ(host_->PluginWindowsDestroyed(), destroyed + 1);
    EXPECT_EQ(host_->PluginWindow(), nullptr);
    EXPECT_FALSE(window_->HasUpdaterWnd());
    EXPECT_TRUE(host_->Sensitive());
    EXPECT_GT(host_->PresentedCount(), presented);
  }
}

TEST_F(UpdaterWindowsTest, AWindowThatIsNotMadeLeavesAllAsItWas) {
  void* out = &second_;
  EXPECT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, nullptr, &out)), 0);
  EXPECT_EQ(out, &second_);
  EXPECT_FALSE(window_->HasUpdaterWnd());
  EXPECT_TRUE(host_->Sensitive());
  // Without the plug-in's factory (posted, not sent) nothing is made either.
  Post(WM_USER_UPDATER_CREATE_WND2);
  EXPECT_FALSE(window_->HasUpdaterWnd());
  EXPECT_TRUE(PumpUntil([&] { return log_.Has(L"outside the updater plug-ins' channel"); }));
}

TEST_F(UpdaterWindowsTest, InTheBackgroundWhileMinimizedTheWindowWaitsForTheLauncher) {
  background_ = true;
  host_->ReportMinimized(true);
  void* out = nullptr;
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &first_, &out)), 1);
  EXPECT_EQ(out, &first_);
  EXPECT_TRUE(window_->IsUpdaterWndParked());
  EXPECT_FALSE(host_->PluginWindowShown());
  EXPECT_FALSE(host_->Sensitive());

  // The user brings the launcher back: the window shows, once.
  host_->ReportMinimized(false);
  EXPECT_FALSE(window_->IsUpdaterWndParked());
  EXPECT_TRUE(host_->PluginWindowShown());
  host_->ReportMinimized(true);
  host_->ReportMinimized(false);
  EXPECT_TRUE(host_->PluginWindowShown());
  EXPECT_FALSE(window_->IsUpdaterWndParked());

  // The first form is never held back; nor is the second in the normal mode.
  EXPECT_EQ(Send(Plain(WM_USER_UPDATER_DESTROY_WND)), 1);
  host_->ReportMinimized(true);
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND, &second_, &out)), 1);
  EXPECT_TRUE(host_->PluginWindowShown());
  EXPECT_EQ(Send(Plain(WM_USER_UPDATER_DESTROY_WND)), 1);
  background_ = false;
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &second_, &out)), 1);
  EXPECT_TRUE(host_->PluginWindowShown());
}

TEST_F(UpdaterWindowsTest, InTheBackgroundBeforeTheLauncherFirstShowsTheWindowWaitsToo) {
  // A launcher in the background whose page has not loaded has not shown
  // its window yet; it will show it minimized.
  SetApplicationMainWindow({});
  window_.reset();
  background_ = true;
  auto host = std::make_unique<HeadlessPageHost>(loop_);
  host_ = host.get();
  host_->AllowPluginWindows();
  MainWindowApplication application = ApplicationOfProcess();
  application.runsInBackground = [this] { return background_; };
  window_ = std::make_unique<ZMLauncherWnd>(loop_, std::move(host), L"res://no-such-page.html", LauncherActivities(),
                                            application);
  SetApplicationMainWindow(window_->Ref());
  void* out = nullptr;
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &first_, &out)), 1);
  EXPECT_EQ(host_->Shown(), IPageHost::ShowMode::Hidden);
  EXPECT_TRUE(window_->IsUpdaterWndParked());
  EXPECT_FALSE(host_->PluginWindowShown());
  host_->ReportMinimized(false);
  EXPECT_TRUE(host_->PluginWindowShown());
}

TEST_F(UpdaterWindowsTest, AWindowClosedOnTheDesktopGivesTheLauncherBack) {
  void* out = nullptr;
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &first_, &out)), 1);
  host_->ReportPluginWindowGone();
  EXPECT_FALSE(window_->HasUpdaterWnd());
  EXPECT_TRUE(host_->Sensitive());
  // A new one may come.
  EXPECT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &second_, &out)), 1);
}

TEST_F(UpdaterWindowsTest, TheCleanUpOfAnUnloadedPluginTakesOnlyItsOwnWindow) {
  void* out = nullptr;
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &first_, &out)), 1);
  UpdaterWindowRequest other = Plain(WM_USER_UPDATER_DESTROY_WND);
  int otherPlugin = 0;
  other.owner = &otherPlugin;
  other.unloading = true;
  EXPECT_EQ(Send(other), 1);
  EXPECT_TRUE(window_->HasUpdaterWnd());
  UpdaterWindowRequest own = Plain(WM_USER_UPDATER_DESTROY_WND);
  own.unloading = true;
  EXPECT_EQ(Send(own), 1);
  EXPECT_FALSE(window_->HasUpdaterWnd());
  EXPECT_TRUE(host_->Sensitive());
}

TEST_F(UpdaterWindowsTest, ContentLoadedScalesAndAttentionMarksTheLauncher) {
  const std::size_t before = host_->Calls().size();
  EXPECT_EQ(Send(Plain(WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED)), 1);
  // The scale is applied again and the page told the step.
  ASSERT_TRUE(PumpUntil([&] { return CountCalls(L"setWindowScaling", before) == 1; }));
  EXPECT_EQ(Send(Plain(WM_USER_UPDATER_OVERRIDE_STATE, 1)), 1);
  EXPECT_TRUE(window_->IsAttentionState());
  EXPECT_EQ(Send(Plain(WM_USER_UPDATER_OVERRIDE_STATE, 0)), 1);
  EXPECT_FALSE(window_->IsAttentionState());
}

// A plug-in that winds down with a message to the window while the UI
// thread stops its update: the stop serves the message.
TEST_F(UpdaterWindowsTest, ASendWhileTheLauncherStopsTheUpdateIsServed) {
  void* out = nullptr;
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &first_, &out)), 1);
  std::atomic<std::intptr_t> answer{-1};
  updates_.onWorkerStopped = [this, &answer] {
    answer = UpdaterWindowChannel::Instance().Send(Plain(WM_USER_UPDATER_DESTROY_WND));
  };
  StartUpdate();
  window_->StopUpdateActivity();
  EXPECT_EQ(answer, 1);
  EXPECT_FALSE(window_->HasUpdaterWnd());
  EXPECT_TRUE(host_->Sensitive());
}

TEST_F(UpdaterWindowsTest, OnceTheWindowHasClosedSendsFailAtOnce) {
  void* out = nullptr;
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &first_, &out)), 1);
  window_->CloseLauncher(0);
  ASSERT_TRUE(PumpUntil([&] { return closed_; }));
  // The window took the plug-in's window with it.
  EXPECT_EQ(host_->PluginWindow(), nullptr);
  EXPECT_FALSE(UpdaterWindowChannel::Instance().IsOpen());
  std::future<std::intptr_t> answer = std::async(std::launch::async, [this] {
    return UpdaterWindowChannel::Instance().Send(Plain(WM_USER_UPDATER_DESTROY_WND));
  });
  EXPECT_EQ(answer.get(), 0);
}

}  // namespace
