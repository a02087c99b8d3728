/*
 * Keeps one-shot callbacks in a map and runs them on one thread that sleeps until the earliest is
 * due. One lock guards the shared state, and changes to it are announced through a condition
 * variable that serves both the thread and a DeleteTimer waiting for a callback to finish.
 * Callbacks run with the lock released, so they may create or delete timers.
 */
#include "Platform/Messages/TimerQueue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "Platform/Processes/Thread.h"
#include "Platform/Time/Clock.h"

namespace zm::platform {
namespace {

// The thread waits on the real clock; with a test clock it looks again
// soon, so that moving that clock is noticed. Long waits are cut so that
// time spent asleep (which the process clock counts) is caught up.
std::uint64_t LongestWaitMs() { return &GetClock() == &SystemClock() ? 60000 : 2; }

}  // namespace

struct TimerQueue::State {
  struct Timer {
    std::uint64_t dueMs;
    Callback callback;
  };

  std::mutex lock;
  std::condition_variable changed;
  std::map<TimerId, Timer> timers;
  TimerId nextId = 1;
  // The id whose callback is running; 0 means none, which works because ids start at 1.
  TimerId running = 0;
  std::thread::id thread;
  bool shutdown = false;
};

TimerQueue::TimerQueue() : state_(std::make_shared<State>()) {
  thread_ = StartThread(&TimerQueue::pvt_Run, state_);
}

TimerQueue::~TimerQueue() {
  bool callbackRuns;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->shutdown = true;
    state_->timers.clear();
    callbackRuns = state_->running != 0;
  }
  state_->changed.notify_all();
  // Joining here would wait for the callback or, when called from it, for the calling thread
  // itself. A detached thread still needs the state, hence its shared ownership.
  if (callbackRuns || std::this_thread::get_id() == thread_.get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

TimerQueue::TimerId TimerQueue::CreateTimer(std::uint32_t dueMs, Callback callback) {
  TimerId id;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    id = state_->nextId++;
    state_->timers.emplace(id, State::Timer{GetClock().BootTimeMs() + dueMs, std::move(callback)});
  }
  state_->changed.notify_all();
  return id;
}

bool TimerQueue::DeleteTimer(TimerId id) {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (state_->timers.erase(id) != 0) {
    state_->changed.notify_all();
    return true;
  }
  if (state_->running != id) return false;
  // On the queue's own thread this wait could not end, as running is reset only after the callback
  // returns.
  if (std::this_thread::get_id() != state_->thread) {
    state_->changed.wait(guard, [&] { return state_->running != id; });
  }
  return true;
}

void TimerQueue::pvt_Run(const std::shared_ptr<State>& state) {
  std::unique_lock<std::mutex> guard(state->lock);
  state->thread = std::this_thread::get_id();
  while (!state->shutdown) {
    if (state->timers.empty()) {
      state->changed.wait(guard);
      continue;
    }
    // The earliest due, the earliest made among equals.
    auto next = std::min_element(state->timers.begin(), state->timers.end(), [](const auto& a, const auto& b) {
      return a.second.dueMs < b.second.dueMs;
    });
    const std::uint64_t now = GetClock().BootTimeMs();
    if (next->second.dueMs > now) {
      // With the system clock, a timer 150000 ms away is waited for in steps of 60000, 60000 and
      // 30000, each followed by a fresh look at the clock.
      const std::uint64_t wait = std::min(next->second.dueMs - now, LongestWaitMs());
      state->changed.wait_for(guard, std::chrono::milliseconds(wait));
      continue;
    }
    const TimerId id = next->first;
    Callback callback = std::move(next->second.callback);
    state->timers.erase(next);
    state->running = id;
    guard.unlock();
    callback();
    // Destroys the captures before running is reset, so they are gone when DeleteTimer's wait
    // ends.
    callback = nullptr;
    guard.lock();
    state->running = 0;
    state->changed.notify_all();
  }
}

}  // namespace zm::platform
