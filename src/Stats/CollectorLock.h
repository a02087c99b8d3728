#pragma once
// The statistics collector's lock: plain and non-recursive, but it knows
// its owner, so that misuse is caught instead of hanging the program.
//
// Taking it twice on one thread throws std::logic_error. A retried file
// operation reports an interruption through NotifyInterrupted, which never
// waits: on the owning thread it marks at once; when another thread holds
// the lock the mark is left pending and applied by that thread before it
// lets go (or by the next one that takes the lock). So a file operation
// retried while the collector's lock is held, or while a lock the
// collector waits for is held, cannot deadlock.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace stats {

class CollectorLock {
 public:
  // mark: applies one interruption; called with the lock held.
  explicit CollectorLock(std::function<void()> mark) : mark_(std::move(mark)) {}
  CollectorLock(const CollectorLock&) = delete;
  CollectorLock& operator=(const CollectorLock&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  bool IsHeldByCurrentThread() const { return owner_.load() == std::this_thread::get_id(); }

  // From any thread, with or without the lock.
  void NotifyInterrupted();

 private:
  void pvt_Acquired();
  void pvt_ApplyPending();

  std::function<void()> mark_;
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  std::atomic<int> pending_{0};
};

}  // namespace stats
