#pragma once
// The recursive lock shared by the transfer, the libcurl guard and the
// request helpers. Callbacks re-enter it on the thread that already holds it.

#include <mutex>

namespace zm::http {

class http_lockable {
 public:
  using scoped_lock = std::lock_guard<std::recursive_mutex>;

  http_lockable() = default;
  http_lockable(const http_lockable&) = delete;
  http_lockable& operator=(const http_lockable&) = delete;

  void lock() const { mutex_.lock(); }
  void unlock() const { mutex_.unlock(); }
  std::recursive_mutex& mutex() const { return mutex_; }

 private:
  mutable std::recursive_mutex mutex_;
};

}  // namespace zm::http
