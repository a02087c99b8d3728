#pragma once
// A 32-bit integer shared between threads without a lock: flags, cancel
// requests and the termination code word.

#include <atomic>
#include <cstdint>

namespace zm::utils {

class AtomicInt {
 public:
  explicit AtomicInt(std::int32_t value = 0) : value_(value) {}
  AtomicInt(const AtomicInt&) = delete;
  AtomicInt& operator=(const AtomicInt&) = delete;

  // Returns the previous value.
  std::int32_t Exchange(std::int32_t value) { return value_.exchange(value, std::memory_order_seq_cst); }
  void Store(std::int32_t value) { Exchange(value); }
  std::int32_t Read() const { return value_.load(std::memory_order_seq_cst); }

 private:
  std::atomic<std::int32_t> value_;
};

}  // namespace zm::utils
