/*
 * Runs one body at a time on its own thread. Start creates a state block held jointly by the owner
 * and the thread; Stop and WaitEnded read it to learn whether the body has returned, then join or
 * detach the thread and drop the owner's share. The methods use shared_ and thread_ without a
 * lock, so they belong to the owner's thread.
 */
#include "Update/Actions/Foundation/ActionWorker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Log/Log.h"
#include "Platform/Errors/SystemError.h"
#include "Platform/Processes/Thread.h"

bool WorkerStop::IsSet() const {
  std::lock_guard<std::mutex> guard(lock_);
  return set_;
}

// The predicate is tested before sleeping and after each wake-up, so a signal set earlier returns
// true at once and a spurious wake-up does not end the wait.
bool WorkerStop::Wait(std::uint32_t ms) const {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return set_; });
}

void WorkerStop::Set() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = true;
  }
  changed_.notify_all();
}

ActionWorker::~ActionWorker() {
  if (IsStarted()) Stop(std::nullopt);
}

void ActionWorker::Start(Body body, Priority priority) {
  // The old thread has to be joined first: assigning to a std::thread that is still joinable
  // terminates the process.
  if (IsStarted()) Stop(std::nullopt);
  auto shared = std::make_shared<Shared>();
  try {
    thread_ = zm::platform::StartThread([shared, priority, body = std::move(body)] {
      // The nice value of a thread applies to that thread alone on Linux.
      if (priority == Priority::Lowest) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
      body(shared->stop);
      {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->hasEnded = true;
      }
      shared->ended.notify_all();
    });
  } catch (const std::system_error& error) {
    ZM_THROW_SYS(zm::platform::SystemError::FromErrno(error.code().value()));
  }
  // Set only once the thread exists, so a failed start leaves IsStarted false.
  shared_ = std::move(shared);
}

bool ActionWorker::WaitEnded(std::uint32_t ms) {
  if (!IsStarted()) return true;
  if (!pvt_WaitEnded(ms)) return false;
  pvt_Release(true);
  return true;
}

bool ActionWorker::Stop(std::optional<std::uint32_t> boundMs) {
  if (!IsStarted()) return true;
  shared_->stop.Set();
  const bool ended = pvt_WaitEnded(boundMs);
  if (!ended) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING,
                        zm::String::Format(L"worker thread did not stop within %u ms; left to end by itself",
                                           boundMs.value_or(0)));
  }
  // Joining after the end flag is brief, as the body has already returned; detaching leaves the
  // worker its own share of the state.
  pvt_Release(ended);
  return ended;
}

bool ActionWorker::pvt_WaitEnded(std::optional<std::uint32_t> ms) {
  std::unique_lock<std::mutex> guard(shared_->lock);
  const auto hasEnded = [this] { return shared_->hasEnded; };
  if (!ms) {
    shared_->ended.wait(guard, hasEnded);
    return true;
  }
  return shared_->ended.wait_for(guard, std::chrono::milliseconds(*ms), hasEnded);
}

void ActionWorker::pvt_Release(bool join) {
  if (thread_.joinable()) {
    if (join) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  shared_.reset();
}
