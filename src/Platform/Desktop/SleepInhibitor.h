#pragma once
// Keeps the machine from sleeping or going idle while long work runs: an
// inhibitor lock of the login manager (logind), "sleep:idle" in block mode,
// taken over the system bus. The lock lives as long as the descriptor the
// login manager hands back, so closing it gives the lock back, and a process
// that ends, however it ends, gives it back too.

#include <string>

#include "Platform/Files/FileDescriptor.h"

namespace zm::platform {

// Not safe for concurrent use: the owner serialises its calls.
class SleepInhibitor {
 public:
  SleepInhibitor() = default;
  ~SleepInhibitor() = default;
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // Takes the lock in the name of who (the program) for why (what it is
  // doing), both short texts a person reads (UTF-8). True when the lock is
  // held, also when it already was; false with the reason in *error when
  // the system bus or the login manager did not give it.
  bool Hold(const std::string& who, const std::string& why, std::string* error = nullptr);
  // Gives the lock back; nothing happens when none is held.
  void Release() { lock_.Reset(); }
  bool IsHeld() const { return lock_.valid(); }

 private:
  FileDescriptor lock_;
};

}  // namespace zm::platform
