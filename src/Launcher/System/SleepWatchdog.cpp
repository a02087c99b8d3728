/*
 * Runs a thread that measures each of its waits on the boot clock and reports a suspension when
 * one took far too long. Start hands the thread a State and the setup, both taken by value, so it
 * never touches the object itself. Stop sets the flag in that State, wakes the wait and joins.
 */
#include "Launcher/System/SleepWatchdog.h"

#include <chrono>
#include <system_error>

#include "Platform/Time/Clock.h"
#include "Platform/Processes/Thread.h"
#include "Stats/StatisticsCollector.h"

namespace {

std::uint64_t BootSeconds(const std::function<std::uint64_t()>& bootTimeMs) {
  return (bootTimeMs ? bootTimeMs() : zm::platform::GetClock().BootTimeMs()) / 1000;
}

}  // namespace

SleepWatchdog::SleepWatchdog() : SleepWatchdog(Setup()) {}

SleepWatchdog::SleepWatchdog(Setup setup) : setup_(std::move(setup)), state_(std::make_shared<State>()) { Start(); }

SleepWatchdog::~SleepWatchdog() { Stop(); }

bool SleepWatchdog::Start() {
  if (running_) return true;
  // A fresh State per run: the stop flag left by an earlier Stop would end the new thread after
  // one round.
  state_ = std::make_shared<State>();
  try {
    thread_ = zm::platform::StartThread(&SleepWatchdog::ThreadProc, state_, setup_);
  } catch (const std::system_error&) {
    return false;
  }
  running_ = true;
  return true;
}

void SleepWatchdog::Stop() {
  if (!running_) return;
  {
    // Set under the lock, or the change could fall between the thread's check and its sleep, and
    // the wake-up would be lost until the wait runs out.
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->stop = true;
  }
  state_->changed.notify_all();
  if (thread_.joinable()) thread_.join();
  running_ = false;
}

void SleepWatchdog::ThreadProc(std::shared_ptr<State> state, Setup setup) {
  try {
    for (;;) {
      const std::uint64_t before = BootSeconds(setup.bootTimeMs);
      bool stopped;
      {
        // steady_clock is the monotonic clock: the wait does not count time asleep.
        std::unique_lock<std::mutex> guard(state->lock);
        stopped = state->changed.wait_for(guard, std::chrono::milliseconds(setup.waitMs), [&] { return state->stop; });
      }
      const std::uint64_t after = BootSeconds(setup.bootTimeMs);
      ++state->rounds;
      // With the defaults an undisturbed wait measures about 60 and passes; ten minutes asleep
      // make it about 660. The first comparison keeps the unsigned difference from wrapping.
      if (after > before && after - before > kSuspendedAfterSeconds) {
        try {
          if (setup.onSuspended) {
            setup.onSuspended();
          } else {
            stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.MarkInterrupted(); });
          }
        } catch (...) {
          // The statistics never stop the watch.
        }
      }
      // Tested last, so a wait cut short by Stop is still counted and measured.
      if (stopped) break;
    }
  } catch (...) {
    // Anything else ends the watch.
  }
}
