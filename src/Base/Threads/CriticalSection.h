#pragma once
// A recursive lock: the owning thread may enter again and leaves as often.
// Usable with std::lock_guard.

#include <mutex>

namespace zm::utils {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }
  // Released by the destructor; kept for callers that release explicitly.
  void Delete() {}

  void lock() { Enter(); }
  bool try_lock() { return TryEnter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace zm::utils
