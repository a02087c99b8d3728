#pragma once
// A first-in first-out queue of owned heap objects shared between threads:
// whoever takes an object from it owns it from then on.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "Base/Threads/CriticalSection.h"

namespace zm::utils {

template <typename T>
class LockedQueue {
 public:
  LockedQueue() = default;
  LockedQueue(const LockedQueue&) = delete;
  LockedQueue& operator=(const LockedQueue&) = delete;
  ~LockedQueue() { Clear(); }

  void Push(std::unique_ptr<T> item) {
    std::lock_guard<CriticalSection> guard(lock_);
    items_.push_back(std::move(item));
  }

  // The front object, or null when the queue is empty.
  std::unique_ptr<T> Pop() {
    std::lock_guard<CriticalSection> guard(lock_);
    if (items_.empty()) return nullptr;
    std::unique_ptr<T> item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  // Deletes every object still queued, front first, under the lock.
  void Clear() {
    std::lock_guard<CriticalSection> guard(lock_);
    while (!items_.empty()) {
      items_.front().reset();
      items_.pop_front();
    }
  }

  bool Empty() {
    std::lock_guard<CriticalSection> guard(lock_);
    return items_.empty();
  }

  std::size_t Size() {
    std::lock_guard<CriticalSection> guard(lock_);
    return items_.size();
  }

 private:
  CriticalSection lock_;
  std::deque<std::unique_ptr<T>> items_;
};

}  // namespace zm::utils
