#pragma once
// Keeps the machine awake while the update works: the activity holds the
// system's sleep lock from its start until its work stops. A desktop that
// gives no lock is noted in the log once, and the update goes on.

#include <mutex>

#include "Platform/Desktop/SleepInhibitor.h"

class StayAwakeLock {
 public:
  StayAwakeLock() = default;
  StayAwakeLock(const StayAwakeLock&) = delete;
  StayAwakeLock& operator=(const StayAwakeLock&) = delete;

  // Held from now on; nothing happens when it already is.
  void Take();
  // From any thread; nothing happens when none is held.
  void Release();
  bool IsHeld() const;

 private:
  mutable std::mutex mutex_;
  zm::platform::SleepInhibitor inhibitor_;
  bool failureLogged_ = false;
};
