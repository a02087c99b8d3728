#include "Stats/CollectorLock.h"

#include <stdexcept>

namespace stats {

void CollectorLock::lock() {
  if (IsHeldByCurrentThread()) throw std::logic_error("statistics collector lock taken twice by one thread");
  mutex_.lock();
  pvt_Acquired();
}

bool CollectorLock::try_lock() {
  if (IsHeldByCurrentThread()) throw std::logic_error("statistics collector lock taken twice by one thread");
  if (!mutex_.try_lock()) return false;
  pvt_Acquired();
  return true;
}

void CollectorLock::unlock() {
  pvt_ApplyPending();
  owner_.store(std::thread::id());
  mutex_.unlock();
}

void CollectorLock::pvt_Acquired() {
  owner_.store(std::this_thread::get_id());
  pvt_ApplyPending();
}

void CollectorLock::pvt_ApplyPending() {
  for (int count = pending_.exchange(0); count > 0; --count) {
    try {
      mark_();
    } catch (...) {
      // A statistics failure never reaches the file operation that reported it.
    }
  }
}

void CollectorLock::NotifyInterrupted() {
  if (IsHeldByCurrentThread()) {
    mark_();
    return;
  }
  pending_.fetch_add(1);
  // Applied here when the lock is free, else by its holder on release.
  if (mutex_.try_lock()) {
    pvt_Acquired();
    unlock();
  }
}

}  // namespace stats
