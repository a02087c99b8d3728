#pragma once
// The queue through which an action, its worker threads and callbacks on
// foreign threads tell the action's owner what happened. It holds copies:
// the poster keeps its alert, the taker owns what it takes. An action holds
// its queue by shared ownership, so a worker that outlives the action still
// posts into valid memory.

#include "Base/Errors/Alert.h"
#include "Base/Threads/LockedQueue.h"

class AlertQueue {
 public:
  AlertQueue() = default;
  AlertQueue(const AlertQueue&) = delete;
  AlertQueue& operator=(const AlertQueue&) = delete;

  // Appends a copy (the alert's Clone) from any thread. A copy that cannot
  // be made is logged and dropped; the queue stays usable.
  void Post(const zm::Alert& alert);
  // The oldest alert with its ownership; empty when there is none.
  zm::AlertPtr Pop();
  // Deletes every queued alert, oldest first.
  void Clear() { queue_.Clear(); }
  bool Empty() { return queue_.Empty(); }

 private:
  zm::utils::LockedQueue<zm::AlertPtr> queue_;
};
