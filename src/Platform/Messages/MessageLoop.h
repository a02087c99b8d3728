#pragma once
// The message loop of a UI thread: a GLib main context on which the
// thread's message windows (MessageWindow) dispatch their queued messages
// and timers beside whatever else shares the context (GTK, WebKit). It runs
// without a display. The thread that constructs a loop is its thread: only
// that thread runs it, and its windows are made and destroyed there.

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace zm::platform {

namespace detail {
class LoopCore;
}
class MessageWindow;

class MessageLoop {
 public:
  struct OnDefaultContext {};

  // A context of the loop's own.
  MessageLoop();
  // The process's default context, the one the toolkit runs.
  explicit MessageLoop(OnDefaultContext);
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // The loop whose thread is the caller, or null.
  static MessageLoop* ForThisThread();

  // Dispatches until Quit; then Quit is forgotten, so Run may run again.
  void Run();
  // Ends Run after the current dispatch; any thread.
  void Quit();
  // One round of the context; waits for something to do when mayBlock.
  // True when something was dispatched.
  bool RunOnce(bool mayBlock);
  // Dispatches everything that is ready now, without waiting.
  void DispatchPending();

 private:
  friend class MessageWindow;
  friend bool WaitServingMessages(int descriptor, std::initializer_list<std::uint32_t> messages);

  std::shared_ptr<detail::LoopCore> core_;
};

// The owner-side wait of the UI thread: until the descriptor becomes
// readable, hands the messages given (and only those; others stay queued),
// looked for in the order given, to the windows of this thread's loop as
// they arrive. Without a loop on this thread it only waits. False when the
// wait itself failed.
bool WaitServingMessages(int descriptor, std::initializer_list<std::uint32_t> messages);

}  // namespace zm::platform
