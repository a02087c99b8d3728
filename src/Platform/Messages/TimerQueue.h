#pragma once
// A timer queue: one-shot timers whose callbacks run on the queue's own
// thread, one at a time, in the order they fall due. Callbacks only post
// messages. Deleting a timer waits for its callback when that runs at the
// moment; deleting the queue does not.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace zm::platform {

class TimerQueue {
 public:
  using Callback = std::function<void()>;
  using TimerId = std::uint64_t;

  TimerQueue();
  // Drops the pending timers. A callback that runs at the moment is not
  // waited for: the queue's thread then ends by itself after it.
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Runs the callback once, dueMs from now on the process clock. Never 0.
  TimerId CreateTimer(std::uint32_t dueMs, Callback callback);
  // Cancels a pending timer, or waits until its running callback returns
  // (not when called from that callback). False when the timer had already
  // run or never existed.
  bool DeleteTimer(TimerId id);

 private:
  struct State;
  static void pvt_Run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace zm::platform
