#pragma once
// A named manual-reset event of this user's session, with watcher threads
// that turn it into a window message. Never reset here: once set it stays
// set while the setting object lives. Answers HRESULTs and never throws.

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/Text/String.h"
#include "Platform/KernelObjects/InterProcessEvent.h"
#include "Platform/KernelObjects/LocalEvent.h"
#include "Platform/Messages/MessageTarget.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::ipc {

class NamedEvent {
 public:
  // Creates or opens the event and creates the stop event; when either
  // fails every operation answers E_FAIL.
  explicit NamedEvent(const String& name);
  // Stops and joins every watcher.
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  win32::HRESULT Set();
  // Blocks until the event or the stop event is set; signalled tells which.
  win32::HRESULT Wait(bool* signalled = nullptr);

  // Starts a watcher thread that waits, then posts signalledMessage (event
  // set) or stoppedMessage (Stop) to the window when it still exists. S_OK.
  win32::HRESULT WatchAndNotify(platform::WindowRef window, std::uint32_t signalledMessage,
                                std::uint32_t stoppedMessage);
  win32::HRESULT WatchAndNotify(platform::WindowRef window, std::uint32_t message) {
    return WatchAndNotify(std::move(window), message, message);
  }

  // Sets the stop event (for good) and joins the watchers.
  win32::HRESULT Stop();

 private:
  bool IsValid() const { return event_.IsOpen() && stop_.IsCreated(); }
  void pvt_joinWatchers();
  void pvt_watchAndPost(platform::WindowRef window, std::uint32_t signalledMessage, std::uint32_t stoppedMessage);

  platform::InterProcessEvent event_;
  platform::LocalEvent stop_;
  std::mutex watchersLock_;
  std::vector<std::thread> watchers_;
};

}  // namespace zm::ipc
