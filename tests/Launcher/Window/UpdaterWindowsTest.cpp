// Windows of updater plug-ins in the main window, on the headless host:
// plug-ins' messages sent from a worker as a plug-in sends them, what each
// create form does to the launcher, a second create whose window the
// messages then act on while the first stays its plug-in's until the
// plug-in is unloaded, windows kept hidden while the launcher sits
// minimized in the background, and sends that never wait on a window that
// waits on them.

#include <future>
#include <string>
#include <vector>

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
    DropWindow();
    auto host = std::make_unique<HeadlessPageHost>(loop_);
    host->AllowPluginWindows();
    LauncherActivities activities;
    activities.createUpdate = [this] { return std::make_unique<zm::testing::CountingUpdate>(updates_); };
    MainWindowApplication application = ApplicationOfProcess();
    application.runsInBackground = [this] { return background_; };
    OpenWindow(std::move(host), activities, application);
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
  int third_ = 0;
};

using Windows = std::vector<void*>;

TEST_F(UpdaterWindowsTest, ASecondCreateMakesTheWindowTheMessagesActOnAndTheFirstStaysThePlugins) {
  const struct {
    const char* name;
    std::uint32_t message;
    bool launcherUsableMeanwhile;
  } forms[] = {{"first form", WM_USER_UPDATER_CREATE_WND, true}, {"second form", WM_USER_UPDATER_CREATE_WND2, false}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    made_ = 0;
    const int destroyed = host_->PluginWindowsDestroyed();
    void* out = nullptr;
    ASSERT_EQ(Send(Create(form.message, &first_, &out)), 1);
    EXPECT_EQ(out, &first_);
    EXPECT_EQ(host_->PluginWindows(), Windows{&first_});
    EXPECT_TRUE(host_->PluginWindowShown(&first_));
    EXPECT_TRUE(window_->HasUpdaterWnd());
    EXPECT_EQ(host_->Sensitive(), form.launcherUsableMeanwhile);

    // A second one while the first is up: made, and the first left alone.
    void* again = nullptr;
    ASSERT_EQ(Send(Create(form.message, &second_, &again)), 1);
    EXPECT_EQ(again, &second_);
    EXPECT_EQ(made_, 2);
    EXPECT_EQ(host_->PluginWindows(), (Windows{&first_, &second_}));
    EXPECT_TRUE(host_->PluginWindowShown(&first_));
    EXPECT_TRUE(host_->PluginWindowShown(&second_));
    EXPECT_EQ(host_->PluginWindowsDestroyed(), destroyed);
    EXPECT_EQ(host_->Sensitive(), form.launcherUsableMeanwhile);

    // The destroy takes the newest; the first stays, the launcher is usable.
    const int presented = host_->PresentedCount();
    EXPECT_EQ(Send(Plain(WM_USER_UPDATER_DESTROY_WND)), 1);
    EXPECT_EQ(host_->PluginWindows(), Windows{&first_});
    EXPECT_EQ(host_->PluginWindowsDestroyed(), destroyed + 1);
    EXPECT_FALSE(window_->HasUpdaterWnd());
    EXPECT_TRUE(host_->Sensitive());
    EXPECT_GT(host_->PresentedCount(), presented);
    EXPECT_EQ(Send(Plain(WM_USER_UPDATER_DESTROY_WND)), 1);
    EXPECT_EQ(host_->PluginWindows(), Windows{&first_});

    // The plug-in's unload takes it away.
    UpdaterWindowRequest unload = Plain(WM_USER_UPDATER_DESTROY_WND);
    unload.unloading = true;
    EXPECT_EQ(Send(unload), 1);
    EXPECT_EQ(host_->PluginWindows(), Windows{});
    EXPECT_EQ(host_->PluginWindowsDestroyed(), destroyed + 2);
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

TEST_F(UpdaterWindowsTest, InTheBackgroundWhileMinimizedTheWindowsWaitForTheLauncher) {
  background_ = true;
  host_->ReportMinimized(true);
  void* out = nullptr;
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &first_, &out)), 1);
  EXPECT_EQ(out, &first_);
  EXPECT_TRUE(window_->IsUpdaterWndParked());
  EXPECT_FALSE(host_->PluginWindowShown(&first_));
  EXPECT_FALSE(host_->Sensitive());
  // A second waits as well.
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &second_, &out)), 1);
  EXPECT_FALSE(host_->PluginWindowShown(&second_));

  // The user brings the launcher back: both show, once.
  host_->ReportMinimized(false);
  EXPECT_FALSE(window_->IsUpdaterWndParked());
  EXPECT_TRUE(host_->PluginWindowShown(&first_));
  EXPECT_TRUE(host_->PluginWindowShown(&second_));
  host_->ReportMinimized(true);
  host_->ReportMinimized(false);
  EXPECT_FALSE(window_->IsUpdaterWndParked());

  // The first form is never held back; nor is the second in the normal mode.
  EXPECT_EQ(Send(Plain(WM_USER_UPDATER_DESTROY_WND)), 1);
  host_->ReportMinimized(true);
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND, &third_, &out)), 1);
  EXPECT_TRUE(host_->PluginWindowShown(&third_));
  EXPECT_EQ(Send(Plain(WM_USER_UPDATER_DESTROY_WND)), 1);
  background_ = false;
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &third_, &out)), 1);
  EXPECT_TRUE(host_->PluginWindowShown(&third_));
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
  EXPECT_FALSE(host_->PluginWindowShown(&first_));
  host_->ReportMinimized(false);
  EXPECT_TRUE(host_->PluginWindowShown(&first_));
}

TEST_F(UpdaterWindowsTest, TheNewestWindowClosedOnTheDesktopGivesTheLauncherBack) {
  void* out = nullptr;
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &first_, &out)), 1);
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &second_, &out)), 1);
  // An older one closed: the launcher still waits for the newest.
  host_->ReportPluginWindowGone(&first_);
  EXPECT_TRUE(window_->HasUpdaterWnd());
  EXPECT_FALSE(host_->Sensitive());
  host_->ReportPluginWindowGone(&second_);
  EXPECT_FALSE(window_->HasUpdaterWnd());
  EXPECT_TRUE(host_->Sensitive());
  // A new one may come.
  EXPECT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &third_, &out)), 1);
}

TEST_F(UpdaterWindowsTest, TheCleanUpOfAnUnloadedPluginTakesEveryWindowItMadeAndNoOther) {
  int otherPlugin = 0;
  void* out = nullptr;
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &first_, &out)), 1);
  UpdaterWindowRequest others = Create(WM_USER_UPDATER_CREATE_WND2, &second_, &out);
  others.owner = &otherPlugin;
  ASSERT_EQ(Send(others), 1);
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND2, &third_, &out)), 1);

  UpdaterWindowRequest unloadOther = Plain(WM_USER_UPDATER_DESTROY_WND);
  unloadOther.owner = &otherPlugin;
  unloadOther.unloading = true;
  EXPECT_EQ(Send(unloadOther), 1);
  EXPECT_EQ(host_->PluginWindows(), (Windows{&first_, &third_}));
  EXPECT_TRUE(window_->HasUpdaterWnd());
  EXPECT_FALSE(host_->Sensitive());

  UpdaterWindowRequest unloadOwn = Plain(WM_USER_UPDATER_DESTROY_WND);
  unloadOwn.unloading = true;
  EXPECT_EQ(Send(unloadOwn), 1);
  EXPECT_EQ(host_->PluginWindows(), Windows{});
  EXPECT_EQ(host_->PluginWindowsDestroyed(), 3);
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
  ASSERT_EQ(Send(Create(WM_USER_UPDATER_CREATE_WND, &second_, &out)), 1);
  window_->CloseLauncher(0);
  ASSERT_TRUE(PumpUntil([&] { return closed_; }));
  // The window took the plug-ins' windows with it.
  EXPECT_EQ(host_->PluginWindows(), Windows{});
  EXPECT_EQ(host_->PluginWindowsDestroyed(), 2);
  EXPECT_FALSE(UpdaterWindowChannel::Instance().IsOpen());
  std::future<std::intptr_t> answer = std::async(std::launch::async, [this] {
    return UpdaterWindowChannel::Instance().Send(Plain(WM_USER_UPDATER_DESTROY_WND));
  });
  EXPECT_EQ(answer.get(), 0);
}

}  // namespace
