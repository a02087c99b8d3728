#pragma once
// The shared state behind MessageLoop and MessageWindow. Private to the
// platform library: it brings in GLib.

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Files/FileDescriptor.h"
#include "Platform/Messages/MessageTarget.h"
#include "Platform/Messages/MessageWindow.h"

namespace zm::platform::detail {

class WindowCore;

// One per loop. Posts to any of its windows make the wake descriptor
// readable; the windows' sources and the owner-side wait watch it. Windows
// hold it by shared ownership, so a post racing with the end of the loop
// still reaches valid memory.
class LoopCore {
 public:
  explicit LoopCore(GMainContext* context);
  ~LoopCore();
  LoopCore(const LoopCore&) = delete;
  LoopCore& operator=(const LoopCore&) = delete;

  GMainContext* Context() const { return context_; }
  int WakeDescriptor() const { return wake_.get(); }
  void Wake();
  void DrainWake();

  void AddWindow(const std::shared_ptr<WindowCore>& window);
  void RemoveWindow(const WindowCore* window);
  std::vector<std::shared_ptr<WindowCore>> Windows();

  std::atomic<bool> quit{false};

 private:
  GMainContext* context_;
  FileDescriptor wake_;
  std::mutex lock_;
  std::vector<std::weak_ptr<WindowCore>> windows_;
};

class WindowCore final : public MessageTarget, public std::enable_shared_from_this<WindowCore> {
 public:
  WindowCore(std::shared_ptr<LoopCore> loop, MessageWindow::Handler handler);
  ~WindowCore() override;

  // Attaches the window's source to the loop; once, after construction.
  void Open();
  void Close();

  bool Post(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
  bool Peek(std::uint32_t message);
  bool DispatchFirst(std::uint32_t message);
  bool SetTimer(std::uintptr_t id, std::uint32_t ms, MessageWindow::TimerKind kind);
  bool KillTimer(std::uintptr_t id);

  // The source's hooks, on the loop's thread.
  bool Prepare(gint* timeout);
  bool Ready();
  void Dispatch();

 private:
  struct Message {
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
  };
  struct Timer {
    std::uint64_t dueMs;
    std::uint32_t periodMs;
    bool periodic;
  };

  bool pvt_TimerDue(std::uint64_t now) const;
  void pvt_Handle(const Message& message);

  std::shared_ptr<LoopCore> loop_;
  const MessageWindow::Handler handler_;
  std::mutex lock_;
  bool closed_ = false;
  std::deque<Message> queue_;
  std::map<std::uintptr_t, Timer> timers_;
  GSource* source_ = nullptr;
};

}  // namespace zm::platform::detail
