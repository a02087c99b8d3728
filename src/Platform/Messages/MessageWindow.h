#pragma once
// A message window: a first-in first-out queue of (message, wparam, lparam)
// that any thread may post to, handed to the window's handler on its
// loop's thread in the order of posting, and the window's timers. The
// owner holds the window; everyone else holds a WindowRef, so a window
// that is gone is simply no longer posted to.

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Messages/MessageLoop.h"
#include "Platform/Messages/MessageTarget.h"

namespace zm::platform {

namespace detail {
class WindowCore;
}

class MessageWindow {
 public:
  using Handler = std::function<void(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)>;
  enum class TimerKind { Periodic, OneShot };

  // Made on the loop's thread; the loop must outlive the window.
  MessageWindow(MessageLoop& loop, Handler handler);
  // Closes the window on its loop's thread: queued messages and timers are
  // dropped, and posts fail from then on.
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // What posters keep.
  WindowRef Ref() const;
  // Any thread; false once the window is closed.
  bool Post(std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);

  // A message with this number stands in the queue.
  bool Peek(std::uint32_t message) const;
  // Takes the first queued message with this number, leaving the others in
  // their order, and hands it to the handler now. Loop thread only.
  bool DispatchFirst(std::uint32_t message);

  // Starts or restarts the timer of this id: kTimerMessage with the id
  // reaches the handler every ms (or once), after the messages queued by
  // then. Periods below 10 ms count as 10. Any thread.
  bool SetTimer(std::uintptr_t id, std::uint32_t ms, TimerKind kind = TimerKind::Periodic);
  // False when no timer of that id runs.
  bool KillTimer(std::uintptr_t id);

 private:
  std::shared_ptr<detail::WindowCore> core_;
};

}  // namespace zm::platform
