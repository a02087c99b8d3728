#pragma once
// What a window is to code that only posts to it: a receiver of
// (message, wparam, lparam) from any thread. Windows own their target; others
// hold a weak reference, so a window that is gone is simply not posted to.

#include <cstdint>
#include <memory>

namespace zm::platform {

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // Queues the message and returns at once; false when it cannot be queued.
  virtual bool Post(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) = 0;
};

using WindowRef = std::weak_ptr<MessageTarget>;

// Posts when the window still exists; false otherwise.
inline bool PostToWindow(const WindowRef& window, std::uint32_t message, std::uintptr_t wparam = 0,
                         std::intptr_t lparam = 0) {
  const std::shared_ptr<MessageTarget> target = window.lock();
  return target && target->Post(message, wparam, lparam);
}

}  // namespace zm::platform
