#pragma once
// The launcher's main window on the headless page host, with an
// application object and its timer queue, the process clock in the test's
// hand, and update activities that only count their starts and stops (and
// can do something of their own on the worker as they stop).

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Process/ProcessWindows.h"
#include "Launcher/App/LauncherApp.h"
#include "Launcher/App/ApplicationOfProcess.h"
#include "Launcher/Window/HeadlessWindowFixture.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Launcher/Html/PageProtocolScenarios.h"
#include "Launcher/Page/HeadlessPageHost.h"
#include "Update/Activities/Activity.h"
#include "Update/Notices/MainWindowLink.h"
#include "support/FakeClock.h"

namespace zm::testing {

// What the update activities of one window saw.
struct UpdateRuns {
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  // Runs on the worker thread as it leaves its loop after a stop.
  std::function<void()> onWorkerStopped;
};

// An update that runs until it is stopped.
class CountingUpdate : public Activity {
 public:
  explicit CountingUpdate(UpdateRuns& runs) : runs_(runs) {}
  ~CountingUpdate() override { Stop(); }
  String GetStateText() override { return L"counting update"; }
  String GetName() override { return L"ActivityUpdate"; }

 protected:
  bool OnStart() override {
    ++runs_.starts;
    return true;
  }
  void OnStopRequested() override { ++runs_.stops; }
  void OnTerminated() override {}
  bool Step() override { return false; }
  void OnStop(bool interrupted) override {
    if (interrupted && runs_.onWorkerStopped) runs_.onWorkerStopped();
  }

 private:
  UpdateRuns& runs_;
};

class MainWindowTest : public HeadlessWindowTest {
 protected:
  // Far beyond any real uptime: a timer left behind never falls due under
  // the real clock.
  static constexpr std::uint64_t kBootMs = 1000000000000ull;

  MainWindowTest() : HeadlessWindowTest(kBootMs) {}

  void SetUp() override {
    HeadlessWindowTest::SetUp();
    app_.CreateTimerQueue();
    LauncherActivities activities;
    activities.createUpdate = [this] { return std::make_unique<CountingUpdate>(updates_); };
    OpenWindow(std::make_unique<HeadlessPageHost>(loop_), activities, Application());
    utils::SetMainWindowProbe([] { return true; });
    ASSERT_TRUE(WaitForPage());
    PumpAWhile(loop_, 10);
  }

  // What the window asks of the application.
  virtual MainWindowApplication Application() { return ApplicationOfProcess(); }

  void Command(const std::string& body) { host_->SubmitForm(L"tarrow_launcher:", body); }
  // Posts to the window as a worker would and lets it handle that.
  void Post(std::uint32_t message, std::uintptr_t wparam = 0) {
    PostToMainWindow(message, wparam);
    PumpAWhile(loop_, 4);
  }
  // Moves the clock; the timer queue notices within a few milliseconds.
  void Advance(std::uint64_t seconds) {
    clock_.Advance(seconds * 1000);
    PumpAWhile(loop_, 6);
  }
  void Pump() { PumpAWhile(loop_, 10); }
  bool PumpUntil(const std::function<bool()>& done) { return testing::PumpUntil(loop_, done); }

  // The page functions called since the call with index from.
  std::vector<String> FunctionsAfter(std::size_t from) const {
    std::vector<String> names;
    for (std::size_t i = from; i < host_->Calls().size(); ++i) names.push_back(host_->Calls()[i].function);
    return names;
  }
  int CountCalls(const wchar_t* function, std::size_t from = 0) const {
    int count = 0;
    for (const String& name : FunctionsAfter(from)) count += name == function ? 1 : 0;
    return count;
  }
  std::vector<String> LastArguments(const wchar_t* function) const {
    for (auto call = host_->Calls().rbegin(); call != host_->Calls().rend(); ++call) {
      if (call->function == function) return call->arguments;
    }
    return {};
  }
  static String Text(const wchar_t* key) { return ZMLauncherWnd::LocalizedText(key); }

  // The first page load starts the update.
  void StartUpdate() {
    Command("cmd=PCMD_ON_LOAD_LAUNCHER");
    ASSERT_TRUE(PumpUntil([&] { return window_->IsUpdateActivityRunning(); }));
    // What the load posted to the page arrives before the test goes on.
    Pump();
  }

  FakeClock& clock_ = *fakeClock_;
  UpdateRuns updates_;
};

}  // namespace zm::testing
