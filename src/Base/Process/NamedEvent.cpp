/*
 * Joins a named event with a private stop event, so that a blocked wait can be ended from inside
 * the process. Each watcher is a thread that runs Wait once and posts one message. Stop sets the
 * stop event before joining, since the watchers would otherwise block the join until someone set
 * the named event.
 */
#include "Base/Process/NamedEvent.h"

#include "Platform/Processes/Thread.h"

namespace zm::ipc {

using win32::E_FAIL;
using win32::HResultFromWin32;
using win32::S_OK;

NamedEvent::NamedEvent(const String& name) {
  event_.Open(name.ToUtf8());
  stop_.Create();
}

NamedEvent::~NamedEvent() {
  Stop();
  // Watchers of an event that could not be made end by themselves.
  pvt_joinWatchers();
}

win32::HRESULT NamedEvent::Set() {
  if (!IsValid()) return E_FAIL;
  platform::SystemError error;
  return event_.Set(&error) ? S_OK : HResultFromWin32(error.code);
}

// S_OK covers both a set event and a stop, so only signalled tells them apart. An invalid object
// returns before touching signalled.
win32::HRESULT NamedEvent::Wait(bool* signalled) {
  if (!IsValid()) return E_FAIL;
  if (signalled) *signalled = true;
  platform::SystemError error;
  const auto result = event_.Wait(stop_, &error);
  if (result == platform::InterProcessEvent::WaitResult::kSignalled) return S_OK;
  if (signalled) *signalled = false;
  return result == platform::InterProcessEvent::WaitResult::kFailed ? HResultFromWin32(error.code) : S_OK;
}

void NamedEvent::pvt_watchAndPost(platform::WindowRef window, std::uint32_t signalledMessage,
                                  std::uint32_t stoppedMessage) {
  // Starts as false because Wait may leave it alone; an invalid event or a failed wait therefore
  // posts stoppedMessage.
  bool signalled = false;
  Wait(&signalled);
  platform::PostToWindow(window, signalled ? signalledMessage : stoppedMessage);
}

win32::HRESULT NamedEvent::WatchAndNotify(platform::WindowRef window, std::uint32_t signalledMessage,
                                          std::uint32_t stoppedMessage) {
  // Earlier watchers keep running and are joined by Stop, so none outlives
  // the object it waits on.
  std::lock_guard<std::mutex> guard(watchersLock_);
  watchers_.push_back(
      platform::StartThread(&NamedEvent::pvt_watchAndPost, this, std::move(window), signalledMessage, stoppedMessage));
  return S_OK;
}

win32::HRESULT NamedEvent::Stop() {
  if (!IsValid()) return E_FAIL;
  platform::SystemError error;
  if (!stop_.Set(&error)) return HResultFromWin32(error.code);
  pvt_joinWatchers();
  return S_OK;
}

// The list is swapped out under the lock and joined outside it, so WatchAndNotify is not held up
// meanwhile and a second call finds nothing to join. It must not run on a watcher thread, as a
// thread cannot join itself.
void NamedEvent::pvt_joinWatchers() {
  std::vector<std::thread> watchers;
  {
    std::lock_guard<std::mutex> guard(watchersLock_);
    watchers.swap(watchers_);
  }
  for (std::thread& watcher : watchers) watcher.join();
}

}  // namespace zm::ipc

