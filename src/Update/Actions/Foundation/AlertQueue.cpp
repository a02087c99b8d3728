/*
 * Keeps copies of alerts in a locked queue, each as an owning pointer in a heap-allocated item,
 * from which Pop moves the ownership out to the taker.
 */
#include "Update/Actions/Foundation/AlertQueue.h"

#include <memory>
#include <new>
#include <utility>

#include "Base/Log/Log.h"

void AlertQueue::Post(const zm::Alert& alert) {
  try {
    zm::AlertPtr copy = alert.Clone();
    if (copy) queue_.Push(std::make_unique<zm::AlertPtr>(std::move(copy)));
  } catch (const std::bad_alloc&) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING, zm::String::Format(L"alert lost (out of memory): %s", alert.What()));
  }
}

// An empty queue yields an empty pointer, not a wait.
zm::AlertPtr AlertQueue::Pop() {
  std::unique_ptr<zm::AlertPtr> item = queue_.Pop();
  return item ? std::move(*item) : zm::AlertPtr();
}
