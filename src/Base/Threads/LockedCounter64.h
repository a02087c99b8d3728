#pragma once
// An unsigned 64-bit value under its own lock: byte counts and tick times.

#include <cstdint>
#include <mutex>

#include "Base/Threads/CriticalSection.h"

namespace zm::utils {

class LockedCounter64 {
 public:
  explicit LockedCounter64(std::uint64_t value = 0) : value_(value) {}
  LockedCounter64(const LockedCounter64&) = delete;
  LockedCounter64& operator=(const LockedCounter64&) = delete;

  void Set(std::uint64_t value) {
    std::lock_guard<CriticalSection> guard(lock_);
    value_ = value;
  }
  void SetValue(std::uint64_t value) { Set(value); }

  std::uint64_t Get() const {
    std::lock_guard<CriticalSection> guard(lock_);
    return value_;
  }
  std::uint64_t GetValue() const { return Get(); }

  // Wraps modulo 2^64.
  void Add(std::uint64_t value) {
    std::lock_guard<CriticalSection> guard(lock_);
    value_ += value;
  }

  // Two steps: the other's value under its lock, then ours under our lock.
  void Assign(const LockedCounter64& other) { Set(other.Get()); }

 private:
  mutable CriticalSection lock_;
  std::uint64_t value_;
};

}  // namespace zm::utils
