#pragma once
// A named manual-reset event shared by this user's processes: the file
// "<name>.event" in the runtime folder. Setting it takes a shared record lock
// on the file that this object keeps until it is destroyed; the event is set
// while any setter's lock lives (a setter that dies drops it). Waiters look
// for such a lock without taking one and sleep on inotify between looks;
// every set touches the file to wake them.

#include <string>

#include "Platform/Errors/SystemError.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/KernelObjects/LocalEvent.h"

namespace zm::platform {

class InterProcessEvent {
 public:
  enum class WaitResult { kSignalled, kStopped, kFailed };

  InterProcessEvent() = default;
  InterProcessEvent(const InterProcessEvent&) = delete;
  InterProcessEvent& operator=(const InterProcessEvent&) = delete;

  // Creates the event file when missing.
  bool Open(const std::string& name, SystemError* error = nullptr);
  bool IsOpen() const { return !path_.empty(); }

  bool Set(SystemError* error = nullptr);
  bool IsSet(bool& set, SystemError* error = nullptr) const;

  // Blocks until the event or stop is set; the event wins when both are.
  WaitResult Wait(const LocalEvent& stop, SystemError* error = nullptr) const;

 private:
  std::string path_;
  // Carries the setter's lock.
  FileDescriptor setter_;
};

}  // namespace zm::platform
