#pragma once
// An unnamed manual-reset event of this process: once set it stays set.
// Its descriptor becomes readable when set, so waits can poll it beside
// other descriptors.

#include "Platform/Errors/SystemError.h"
#include "Platform/Files/FileDescriptor.h"

namespace zm::platform {

class LocalEvent {
 public:
  LocalEvent() = default;
  LocalEvent(const LocalEvent&) = delete;
  LocalEvent& operator=(const LocalEvent&) = delete;

  bool Create(SystemError* error = nullptr);
  bool IsCreated() const { return fd_.valid(); }
  bool Set(SystemError* error = nullptr);
  int Descriptor() const { return fd_.get(); }

 private:
  FileDescriptor fd_;
};

}  // namespace zm::platform
