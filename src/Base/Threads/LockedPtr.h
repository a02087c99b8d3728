#pragma once
// A pointer that holds its owner's recursive lock for as long as it lives.
// Movable as a return value; not to be shared between threads.

#include <mutex>
#include <utility>

namespace zm::utils {

template <typename T, typename Mutex = std::recursive_mutex>
class LockedPtr {
 public:
  LockedPtr(T* object, Mutex* lock) : object_(object), lock_(lock) { lock_->lock(); }
  LockedPtr(LockedPtr&& other) noexcept : object_(other.object_), lock_(std::exchange(other.lock_, nullptr)) {}
  LockedPtr(const LockedPtr&) = delete;
  LockedPtr& operator=(const LockedPtr&) = delete;
  LockedPtr& operator=(LockedPtr&&) = delete;
  ~LockedPtr() {
    if (lock_) lock_->unlock();
  }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }

 private:
  T* object_;
  Mutex* lock_;
};

}  // namespace zm::utils
