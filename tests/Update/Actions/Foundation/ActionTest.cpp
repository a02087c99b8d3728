/*
 * Drives actions through Step and checks what the steps leave behind: the calls made, the started,
 * done and failed flags, and the alerts in the queue. A scripted action counts its calls, and an
 * alert with a shared counter shows when its copies are destroyed. The last tests use an action
 * with a background worker, which reports back through the action's alert queue. Its context and
 * that queue are shared with the worker, so it can outlive the action, and the tests cover its
 * normal end, its stop on destruction and that outliving.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Update/Actions/Foundation/Action.h"
#include "Update/Actions/Foundation/ActionWorker.h"
#include "Update/Actions/Foundation/Alerts/UpdaterAlerts.h"

namespace {

// Counts every copy that is destroyed, so a test sees each deleted once.
class CountedAlert : public zm::Alert {
 public:
  CountedAlert(std::shared_ptr<std::atomic<int>> deletions, int sender, int sequence)
      : deletions_(std::move(deletions)), sender_(sender), sequence_(sequence) {}
  CountedAlert(const CountedAlert&) = default;
  // A temporary handed to PostAlert counts as well as the copy in the queue, so tests set the
  // counter to zero once the posters' own objects are gone. It is atomic because alerts are
  // destroyed on several threads.
  ~CountedAlert() override { ++*deletions_; }
  const wchar_t* What() const override { return L"counted"; }
  zm::String Message() const override { return zm::String::Format(L"%d/%d", sender_, sequence_); }
  int Category() const override { return kCategoryNotification; }
  // The copy shares the counter of the original, so deletions of queued copies reach the test.
  zm::AlertPtr Clone() const override { return std::make_shared<CountedAlert>(*this); }
  int Sender() const { return sender_; }
  int Sequence() const { return sequence_; }

 private:
  std::shared_ptr<std::atomic<int>> deletions_;
  int sender_;
  int sequence_;
};

// An action whose overridable operations follow a script and are counted.
class ScriptedAction : public Action {
 public:
  ScriptedAction() : Action(L"part") {}
  bool Start() override {
    ++starts;
    return startResult;
  }
  void Stop() override { ++stops; }
  // Setting done here lets the same Step call Stop, as the "done" row of the protocol test
  // expects.
  void OnRun() override {
    ++runs;
    if (finishOnRun) SetDone();
  }
  bool startResult = true;
  bool finishOnRun = false;
  int starts = 0;
  int stops = 0;
  int runs = 0;
};

TEST(ActionTest, DefaultActionStartsButNeverFinishesByItself) {
  Action action(L"clear");
  EXPECT_EQ(action.GetName(), L"clear");
  EXPECT_EQ(action.GetProgress(), 0.0);
  for (int i = 0; i < 3; ++i) action.Step();
  EXPECT_TRUE(action.IsStarted());
  EXPECT_FALSE(action.IsDone());
  EXPECT_FALSE(action.IsFailed());
  EXPECT_EQ(action.PopAlert(), nullptr);
}

TEST(ActionTest, StepFollowsTheProtocol) {
  struct Case {
    const char* name;
    bool startResult;
    bool finishOnRun;
    int steps;
    int starts, stops, runs;
    bool started, done;
  };
  // In the "running" row, three steps give one start and three runs: the step that starts the
  // action also runs it, and later steps only run it.
  const Case cases[] = {
      // A refused start stops the action at once and is tried again next step.
      {"start refused", false, false, 2, 2, 2, 0, false, false},
      {"running", true, false, 3, 1, 0, 3, true, false},
      // The step that finds the action done stops it once and clears started.
      {"done", true, true, 1, 1, 1, 1, false, true},
      // A further step would start it again; owners delete it instead.
      {"stepped after done", true, true, 2, 2, 2, 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAction action;
    action.startResult = c.startResult;
    action.finishOnRun = c.finishOnRun;
    for (int i = 0; i < c.steps; ++i) action.Step();
    EXPECT_EQ(action.starts, c.starts);
    EXPECT_EQ(action.stops, c.stops);
    EXPECT_EQ(action.runs, c.runs);
    EXPECT_EQ(action.IsStarted(), c.started);
    EXPECT_EQ(action.IsDone(), c.done);
  }
}

// Failed and done are separate flags: a failed action is not done until SetDone is called, and
// being done does not clear the failure. Calling SetDone again changes nothing.
TEST(ActionTest, FlagsOnlyGoOneWay) {
  ScriptedAction action;
  action.SetFailed();
  EXPECT_TRUE(action.IsFailed());
  EXPECT_FALSE(action.IsDone());
  action.SetDone();
  action.SetDone();
  EXPECT_TRUE(action.IsDone());
  EXPECT_TRUE(action.IsFailed());
}

TEST(ActionTest, ExceptionsOfStartReachTheOwner) {
  class Throwing : public Action {
   public:
    Throwing() : Action(L"") {}
    // Step lets the exception through, and the action does not count as started, since Start never
    // returned true.
    bool Start() override { throw std::runtime_error("no start"); }
  } action;
  EXPECT_THROW(action.Step(), std::runtime_error);
  EXPECT_FALSE(action.IsStarted());
}

TEST(ActionTest, QueueKeepsCopiesInOrderAndOwnsThem) {
  auto deletions = std::make_shared<std::atomic<int>>(0);
  {
    Action action(L"part");
    {
      CountedAlert poster(deletions, 0, 1);
      // Posting one object twice queues two copies of their own, each deleted separately.
      action.PostAlert(poster);
      action.PostAlert(poster);
    }
    // The poster's own object went; the two queued copies stay.
    EXPECT_EQ(*deletions, 1);
    action.PostAlert(CountedAlert(deletions, 0, 2));
    zm::AlertPtr first = action.PopAlert();
    ASSERT_NE(first, nullptr);
    // The queue keeps no reference to an alert it has handed out, so the caller alone decides how
    // long it lives.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(first->Message(), L"0/1");
    first.reset();
    action.PostAlert(CountedAlert(deletions, 0, 3));
    // Three queued copies are deleted with the action.
    *deletions = 0;
  }
  // These are the second 0/1, 0/2 and 0/3. The popped copy was deleted before the counter was set
  // to zero.
  EXPECT_EQ(*deletions, 3);

  Action action(L"part");
  action.PostAlert(CountedAlert(deletions, 0, 4));
  action.ClearAlerts();
  EXPECT_EQ(action.PopAlert(), nullptr);
  EXPECT_EQ(action.PopAlert(), nullptr);
}

TEST(ActionTest, AlertsFromTwoThreadsComeOutInPostingOrderEachDeletedOnce) {
  constexpr int kPerThread = 500;
  auto deletions = std::make_shared<std::atomic<int>>(0);
  Action action(L"part");
  std::vector<std::thread> posters;
  for (int sender = 0; sender < 2; ++sender) {
    posters.emplace_back([&, sender] {
      // The order between the two threads is left open; the sequence numbers are checked for each
      // sender alone.
      for (int i = 0; i < kPerThread; ++i) action.PostAlert(CountedAlert(deletions, sender, i));
    });
  }
  for (std::thread& poster : posters) poster.join();
  *deletions = 0;

  int next[2] = {0, 0};
  int popped = 0;
  // Each popped alert dies at the end of its turn, so after the loop the deletions equal the 1000
  // alerts popped. The temporaries of the posters were destroyed before the counter was reset.
  while (zm::AlertPtr alert = action.PopAlert()) {
    const auto& counted = static_cast<const CountedAlert&>(*alert);
    EXPECT_EQ(counted.Sequence(), next[counted.Sender()]++);
    ++popped;
  }
  EXPECT_EQ(popped, 2 * kPerThread);
  EXPECT_EQ(*deletions, 2 * kPerThread);
}

// An action with the worker pattern: the worker runs a script of its own
// and owns a context that it keeps using after the action is gone.
class WorkerAction : public Action {
 public:
  struct Context {
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    bool ignoreStop = false;
    bool finished = false;
  };

  WorkerAction(std::shared_ptr<Context> context, std::optional<std::uint32_t> bound)
      : Action(L"clear"), context_(std::move(context)), bound_(bound) {}
  // The bound goes to the worker's Stop: with 0 the destructor does not wait for a worker that
  // ignores the stop.
  ~WorkerAction() override { worker_.Stop(bound_); }

  void OnRun() override {
    // OnRun comes at every step. The flag of its own keeps a worker that has ended from being
    // started again.
    if (!worker_.IsStarted() && !started_) {
      started_ = true;
      // The worker captures the context and the queue, not the action itself. It must not touch a
      // member of the action, which may be gone while it still runs.
      worker_.Start([context = context_, alerts = GetAlertQueue()](const WorkerStop& stop) {
        for (;;) {
          {
            std::lock_guard<std::mutex> guard(context->lock);
            if (context->release) break;
          }
          // With ignoreStop set, only release ends the loop. The flag is set before the thread
          // starts and not changed later, so it is read without the lock.
          if (context->ignoreStop) {
            std::this_thread::yield();
          } else if (stop.Wait(1)) {
            break;
          }
        }
        // Posted before finished is set, so whoever sees finished under the lock knows that the
        // alert is in the queue.
        alerts->Post(updater_complete_alert(nullptr, L"worker"));
        std::lock_guard<std::mutex> guard(context->lock);
        context->finished = true;
        context->changed.notify_all();
      });
    }
    if (worker_.WaitEnded(1)) SetDone();
  }

 private:
  std::shared_ptr<Context> context_;
  std::optional<std::uint32_t> bound_;
  ActionWorker worker_;
  bool started_ = false;
};

TEST(ActionTest, WorkerRunsToTheEndAndItsAlertReachesTheOwner) {
  auto context = std::make_shared<WorkerAction::Context>();
  WorkerAction action(context, std::nullopt);
  action.Step();
  EXPECT_FALSE(action.IsDone());
  {
    std::lock_guard<std::mutex> guard(context->lock);
    context->release = true;
  }
  while (!action.IsDone()) action.Step();
  EXPECT_FALSE(action.IsStarted());
  zm::AlertPtr alert = action.PopAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_STREQ(alert->What(), L"updater has finished");
}

TEST(ActionTest, DeletingTheActionStopsItsWorker) {
  auto context = std::make_shared<WorkerAction::Context>();
  {
    // Nobody sets release here, so the stop from the destructor is what ends the worker.
    WorkerAction action(context, 60000u);
    action.Step();
  }
  std::lock_guard<std::mutex> guard(context->lock);
  EXPECT_TRUE(context->finished);
}

TEST(ActionTest, AWorkerThatDoesNotStopInTimeIsLeftWithWhatItOwns) {
  auto context = std::make_shared<WorkerAction::Context>();
  context->ignoreStop = true;
  {
    WorkerAction action(context, 0u);
    action.Step();
  }
  // The action and its queue reference are gone; the worker still runs on
  // its own context and posts into the queue it holds.
  std::unique_lock<std::mutex> guard(context->lock);
  // The lock is held from before this check until wait_for gives it up. The worker needs it to see
  // release and to set finished, so it cannot end in between, and its notification cannot be
  // missed.
  EXPECT_FALSE(context->finished);
  context->release = true;
  ASSERT_TRUE(context->changed.wait_for(guard, std::chrono::seconds(20), [&] { return context->finished; }));
}

}  // namespace
