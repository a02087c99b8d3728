/*
 * Drives Activity through subclasses that record or hold back their hooks, to pin down the order
 * of those hooks and what Start and Stop do for the owner. A test starts an activity, waits for a
 * Signal that the worker raises in a step or in OnFinished, and then compares the recorded calls
 * or counters. Signals also hold a worker at a known point while the owner calls Stop, so the
 * outcome does not hang on thread timing. The later tests add a real message loop on the owner's
 * thread, and actions that have workers of their own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/Messages/MessageIds.h"
#include "Platform/Messages/MessageLoop.h"
#include "Platform/Messages/MessageWindow.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Actions/Foundation/ActionWorker.h"
#include "Update/Actions/Foundation/Alerts/UpdaterAlerts.h"
#include "Update/Activities/Activity.h"
#include "Update/Notices/LauncherMessages.h"
#include "Base/Errors/Exception.h"
#include "support/LogCapture.h"

namespace {

using namespace std::chrono_literals;

// A condition both threads can wait for, bounded so that a fault fails the
// test instead of hanging it.
class Signal {
 public:
  // There is no way back to the lowered state: once raised, every later Wait returns at once, so a
  // Raise that comes before the Wait is not lost.
  void Raise() {
    std::lock_guard<std::mutex> guard(lock_);
    raised_ = true;
    changed_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    // The condition is tested under the lock before sleeping and after each wake-up; the result is
    // false only if it is still not raised after 20 seconds.
    return changed_.wait_for(guard, 20s, [&] { return raised_; });
  }
  bool IsRaised() {
    std::lock_guard<std::mutex> guard(lock_);
    return raised_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool raised_ = false;
};

// The worker returns right after its last hook.
bool WaitWorkerEnded(const Activity& activity) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!activity.HasWorkerEnded()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// What an activity reports of its hooks, in order.
struct Journal {
  std::mutex lock;
  std::vector<std::string> calls;
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(call);
  }
  std::vector<std::string> Calls() {
    // Returns a copy made under the lock, so a test can compare it while the worker may still be
    // adding calls.
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
};

class ScriptedActivity : public Activity {
 public:
  explicit ScriptedActivity(std::function<bool()> step) : step_(std::move(step)) {}
  // The worker calls the overrides below and uses step_ and journal, so it has to end here, before
  // those members are destroyed and the base destructor runs.
  ~ScriptedActivity() override { Stop(); }

  zm::String GetStateText() override { return L"state"; }
  zm::String GetName() override { return L"ScriptedActivity"; }

  bool startResult = true;
  Journal journal;
  Signal finished;

 protected:
  bool OnStart() override {
    journal.Add("OnStart");
    return startResult;
  }
  void OnStopRequested() override { journal.Add("OnStopRequested"); }
  void OnTerminated() override { journal.Add("OnTerminated"); }
  // True means the job is finished and ends the loop; false asks for another pass.
  bool Step() override { return step_(); }
  void OnStop(bool interrupted) override { journal.Add(interrupted ? "OnStop(interrupted)" : "OnStop"); }
  void OnFinished(bool interrupted) override {
    journal.Add(interrupted ? "OnFinished(interrupted)" : "OnFinished");
    // Raised after the journal entry, so whoever waited for it finds OnFinished recorded.
    finished.Raise();
  }

 private:
  std::function<bool()> step_;
};

TEST(ActivityTest, AStepThatFinishesEndsTheWorkerAfterOnePass) {
  std::atomic<int> steps{0};
  ScriptedActivity activity([&] {
    ++steps;
    return true;
  });
  EXPECT_FALSE(activity.IsRunning());
  ASSERT_TRUE(activity.Start());
  ASSERT_TRUE(activity.finished.Wait());
  ASSERT_TRUE(WaitWorkerEnded(activity));
  EXPECT_EQ(steps, 1);
  // Stopping a worker that ended by itself calls no stop hook.
  activity.Stop();
  EXPECT_FALSE(activity.IsRunning());
  EXPECT_EQ(activity.journal.Calls(), (std::vector<std::string>{"OnStart", "OnStop", "OnFinished"}));

  // It can be started again: a new thread, which the stop may interrupt
  // before its first step.
  ASSERT_TRUE(activity.Start());
  activity.Stop();
  EXPECT_FALSE(activity.IsRunning());
  // The first run left entries 0 to 2, so entry 3 opens the second run. What follows it depends on
  // where the stop lands and is not checked.
  EXPECT_EQ(activity.journal.Calls().at(3), "OnStart");
}

// Whatever a step lets through ends the job at the thread's boundary, with
// a log line; the process goes on.
TEST(ActivityTest, AnExceptionFromAStepEndsTheWorkerNotTheProcess) {
  zm::testing::LogCapture log;
  int thrown = 0;
  for (int kind = 0; kind < 3; ++kind) {
    // Covers the three kinds the thread's boundary must tell apart: the launcher's own exception,
    // a standard one, and a thrown int that carries no text. kind is captured by value, so each
    // activity keeps its own.
    ScriptedActivity activity([&, kind]() -> bool {
      ++thrown;
      if (kind == 0) ZM_THROW_USR(L"broken step");
      if (kind == 1) throw std::runtime_error("plain failure");
      throw 42;
    });
    ASSERT_TRUE(activity.Start());
    ASSERT_TRUE(activity.finished.Wait());
    ASSERT_TRUE(WaitWorkerEnded(activity));
    activity.Stop();
    // A step that throws ends like one that finished: the hooks are not told of an interruption.
    EXPECT_EQ(activity.journal.Calls(), (std::vector<std::string>{"OnStart", "OnStop", "OnFinished"}));
  }
  EXPECT_EQ(thrown, 3);
  EXPECT_EQ(log.Count(L"Activity step failed: "), 3);
  EXPECT_TRUE(log.Has(L"broken step"));
  EXPECT_TRUE(log.Has(L"plain failure"));
  EXPECT_TRUE(log.Has(L"unknown exception"));
}

TEST(ActivityTest, StartIsRefusedOrIdempotent) {
  // Declared before the activity that waits on it, so it outlives that activity, whose destructor
  // stops the worker.
  Signal release;
  ScriptedActivity refused([] { return true; });
  refused.startResult = false;
  EXPECT_FALSE(refused.Start());
  EXPECT_FALSE(refused.IsRunning());

  ScriptedActivity running([&] {
    release.Wait();
    return true;
  });
  ASSERT_TRUE(running.Start());
  // A second Start on a running activity reports success but does nothing more; the single OnStart
  // in the journal below proves it.
  EXPECT_TRUE(running.Start());
  EXPECT_TRUE(running.IsRunning());
  release.Raise();
  ASSERT_TRUE(running.finished.Wait());
  ASSERT_TRUE(WaitWorkerEnded(running));
  running.Stop();
  EXPECT_EQ(running.journal.Calls(), (std::vector<std::string>{"OnStart", "OnStop", "OnFinished"}));
}

TEST(ActivityTest, StopLetsTheRunningStepFinishAndInterruptsTheLoop) {
  Signal inStep;
  Signal release;
  std::atomic<int> steps{0};
  ScriptedActivity activity([&] {
    ++steps;
    inStep.Raise();
    release.Wait();
    return false;
  });
  ASSERT_TRUE(activity.Start());
  ASSERT_TRUE(inStep.Wait());
  // Stop blocks this thread until the step returns, so another thread has to open the gate. It
  // waits for two journal entries, OnStart and OnStopRequested, which means the stop is already
  // under way when the step goes on.
  std::thread opener([&] {
    // The step in progress is let go only once the stop was asked for.
    while (activity.journal.Calls().size() < 2) std::this_thread::yield();
    release.Raise();
  });
  activity.Stop();
  opener.join();
  EXPECT_FALSE(activity.IsRunning());
  EXPECT_GE(steps, 1);
  // Only a stop that interrupts the worker brings OnStopRequested and OnTerminated; a worker that
  // ends by itself has neither.
  EXPECT_EQ(activity.journal.Calls(), (std::vector<std::string>{"OnStart", "OnStopRequested", "OnStop(interrupted)",
                                                                 "OnFinished(interrupted)", "OnTerminated"}));
}

TEST(ActivityTest, ANeverStartedActivityIsDeletedQuietly) {
  auto activity = std::make_unique<ScriptedActivity>([] { return true; });
  // With no worker there is nothing to wait for, so loops that poll this end at once.
  EXPECT_TRUE(activity->HasWorkerEnded());
  activity->Stop();
  EXPECT_TRUE(activity->journal.Calls().empty());
  activity.reset();
  SUCCEED();
}

// While the owner waits for the worker, the UI thread still takes the
// updater's request to destroy its window (and the close message), but
// nothing else.
TEST(ActivityTest, StoppingServesTheUpdaterWindowMessagesOfTheOwnerThread) {
  zm::platform::MessageLoop loop;
  std::vector<std::uint32_t> handled;
  Signal destroyed;
  zm::platform::MessageWindow window(loop, [&](std::uint32_t message, std::uintptr_t, std::intptr_t) {
    handled.push_back(message);
    if (message == WM_USER_UPDATER_DESTROY_WND) destroyed.Raise();
  });
  const zm::platform::WindowRef ref = window.Ref();
  // Stands for an ordinary message, which must stay queued while Stop waits.
  constexpr std::uint32_t kStatus = 0x0400 + 5;
  std::atomic<bool> served{false};
  class Updating : public ScriptedActivity {
   public:
    Updating(zm::platform::WindowRef ref, Signal& destroyed, std::atomic<bool>& served)
        : ScriptedActivity([] { return false; }), ref_(std::move(ref)), destroyed_(destroyed), served_(served) {}

   protected:
    // As an updater plug-in winding down: it asks the main window to take
    // its window away and waits until that happened.
    void OnStop(bool interrupted) override {
      zm::platform::PostToWindow(ref_, kStatus);
      zm::platform::PostToWindow(ref_, WM_USER_UPDATER_DESTROY_WND);
      // The worker waits here for the owner while the owner waits in Stop for the worker. Unless
      // Stop hands the destroy message to the window, this runs into the 20-second limit and
      // served becomes false.
      served_ = destroyed_.Wait();
      ScriptedActivity::OnStop(interrupted);
    }

   private:
    zm::platform::WindowRef ref_;
    Signal& destroyed_;
    std::atomic<bool>& served_;
  } activity(ref, destroyed, served);
  ASSERT_TRUE(activity.Start());
  activity.Stop();
  EXPECT_TRUE(served);
  EXPECT_EQ(handled, (std::vector<std::uint32_t>{WM_USER_UPDATER_DESTROY_WND}));
  // The status message was posted first but held back by Stop; it was not dropped, and normal
  // dispatching delivers it now.
  loop.DispatchPending();
  EXPECT_EQ(handled, (std::vector<std::uint32_t>{WM_USER_UPDATER_DESTROY_WND, kStatus}));
}

// An action whose work runs on its worker until the test lets it end.
class GatedAction : public Action {
 public:
  // Shared by the test, the action and its worker, so stopped can still be read after the action
  // was deleted.
  struct Gates {
    Signal release;
    Signal working;
    std::atomic<bool> stopped{false};
  };

  explicit GatedAction(std::shared_ptr<Gates> gates) : Action(L"part"), gates_(std::move(gates)) {}
  ~GatedAction() override { worker_.Stop(std::nullopt); }

  void OnRun() override {
    // OnRun comes again with each step, so the flag keeps the worker from being started twice.
    if (!launched_) {
      launched_ = true;
      // The worker holds its own references to the gates and the alert queue and does not touch
      // the action itself.
      worker_.Start([gates = gates_, alerts = GetAlertQueue()](const WorkerStop& stop) {
        gates->working.Raise();
        while (!gates->release.IsRaised()) {
          // Serves both as the pause between looks at the gate and as the check for a stop. A
          // stopped worker leaves before posting its alert, so alerts count completed stages only.
          if (stop.Wait(1)) {
            gates->stopped = true;
            return;
          }
        }
        alerts->Post(updater_complete_alert(nullptr, L"stage"));
      });
    }
    // The wait is short, so the step returns soon and the activity gets to notice a stop between
    // steps.
    if (worker_.WaitEnded(1)) SetDone();
  }

 private:
  std::shared_ptr<Gates> gates_;
  ActionWorker worker_;
  bool launched_ = false;
};

// An activity that runs one gated action per stage on its worker thread,
// takes each action's alerts and deletes it when it is done.
class StagedActivity : public Activity {
 public:
  static constexpr int kStages = 3;

  StagedActivity() {
    // The gates exist before Start, so a test can open or wait on a stage the activity has not
    // reached yet.
    for (auto& gates : gates) gates = std::make_shared<GatedAction::Gates>();
  }
  ~StagedActivity() override { Stop(); }

  zm::String GetStateText() override { return zm::String::Format(L"stage %d", stage_.load()); }
  zm::String GetName() override { return L"StagedActivity"; }

  std::shared_ptr<GatedAction::Gates> gates[kStages];
  std::atomic<int> alerts{0};
  std::atomic<bool> interrupted{false};
  Signal finished;
  int Stage() const { return stage_; }

 protected:
  bool OnStart() override { return true; }
  void OnTerminated() override {}
  bool Step() override {
    if (!action_) {
      // Tested only between actions: stage_ runs 0, 1, 2, and the pass that finds it at 3 with no
      // action left ends the job.
      if (stage_ == kStages) return true;
      action_ = std::make_unique<GatedAction>(gates[stage_]);
    }
    action_->Step();
    // Alerts are taken before the action is deleted, and stage_ moves on last.
    if (action_->IsDone()) {
      while (action_->PopAlert()) ++alerts;
      action_.reset();
      ++stage_;
    }
    return false;
  }
  void OnStop(bool wasInterrupted) override {
    interrupted = wasInterrupted;
    // After an interruption this deletes the action in progress, which stops its worker too; after
    // a normal end it is already empty.
    action_.reset();
  }
  void OnFinished(bool) override { finished.Raise(); }

 private:
  std::unique_ptr<GatedAction> action_;
  std::atomic<int> stage_{0};
};

TEST(ActivityTest, AnActivityStepsItsActionsToTheEnd) {
  StagedActivity activity;
  for (auto& gates : activity.gates) gates->release.Raise();
  ASSERT_TRUE(activity.Start());
  ASSERT_TRUE(activity.finished.Wait());
  EXPECT_EQ(activity.Stage(), StagedActivity::kStages);
  EXPECT_EQ(activity.alerts, StagedActivity::kStages);
  EXPECT_FALSE(activity.interrupted);
}

TEST(ActivityTest, StopInterruptsTheActivityAtEveryStage) {
  for (int stopAt = 0; stopAt < StagedActivity::kStages; ++stopAt) {
    SCOPED_TRACE(stopAt);
    StagedActivity activity;
    // With stopAt 1, gate 0 is open, so stage 0 completes with one alert and stage 1 is held at
    // its closed gate; the stop then finds stage 1 and one alert.
    for (int stage = 0; stage < stopAt; ++stage) activity.gates[stage]->release.Raise();
    ASSERT_TRUE(activity.Start());
    // Makes sure the stage's worker is really running, otherwise the stop could come before there
    // is anything to interrupt.
    ASSERT_TRUE(activity.gates[stopAt]->working.Wait());
    activity.Stop();
    EXPECT_TRUE(activity.interrupted);
    EXPECT_EQ(activity.Stage(), stopAt);
    EXPECT_EQ(activity.alerts, stopAt);
    // The stage's action was deleted, and its worker stopped with it.
    EXPECT_TRUE(activity.gates[stopAt]->stopped);
  }
}

}  // namespace
