/*
 * Joins a locked message queue and a timer table to a GLib source, so that the main loop hands
 * both to one handler. Open attaches the source; GLib then calls Prepare for the poll timeout,
 * Ready after the poll, and Dispatch to run the handler. The handler runs with lock_ released, so
 * it may post, set timers or close the window. The source owns a reference to the core and the
 * core keeps one to the source, a cycle that Close breaks.
 */
#include "Platform/Messages/MessageWindow.h"

#include <climits>
#include <exception>
#include <utility>

#include "Platform/Messages/MessageIds.h"
#include "Platform/Messages/detail/MessageCore.h"
#include "Platform/Time/Clock.h"

namespace zm::platform {
namespace {

constexpr std::uint32_t kMinimumTimerMs = 10;

// The GLib source of one window; it keeps the window's state alive while
// the context may still call it.
struct WindowSource {
  // Must stay first, because GLib passes a GSource* that is cast back to WindowSource*.
  GSource base;
  // A pointer, because GLib allocates the struct as zeroed bytes and runs no C++ constructor or
  // destructor; Open creates the shared_ptr and SourceFinalize deletes it.
  std::shared_ptr<detail::WindowCore>* core;
};

gboolean SourcePrepare(GSource* source, gint* timeout) {
  return (*reinterpret_cast<WindowSource*>(source)->core)->Prepare(timeout) ? TRUE : FALSE;
}

gboolean SourceCheck(GSource* source) {
  return (*reinterpret_cast<WindowSource*>(source)->core)->Ready() ? TRUE : FALSE;
}

gboolean SourceDispatch(GSource* source, GSourceFunc, gpointer) {
  // A copy: the handler may close the window and so end the source.
  const std::shared_ptr<detail::WindowCore> core = *reinterpret_cast<WindowSource*>(source)->core;
  core->Dispatch();
  return G_SOURCE_CONTINUE;
}

void SourceFinalize(GSource* source) {
  auto* window = reinterpret_cast<WindowSource*>(source);
  delete window->core;
  window->core = nullptr;
}

GSourceFuncs theSourceFuncs = {SourcePrepare, SourceCheck, SourceDispatch, SourceFinalize, nullptr, nullptr};

}  // namespace

namespace detail {

WindowCore::WindowCore(std::shared_ptr<LoopCore> loop, MessageWindow::Handler handler)
    : loop_(std::move(loop)), handler_(std::move(handler)) {}

WindowCore::~WindowCore() = default;

void WindowCore::Open() {
  GSource* source = g_source_new(&theSourceFuncs, sizeof(WindowSource));
  auto* window = reinterpret_cast<WindowSource*>(source);
  window->core = new std::shared_ptr<WindowCore>(shared_from_this());
  g_source_add_unix_fd(source, loop_->WakeDescriptor(), G_IO_IN);
  // Lets a handler that runs the loop again still receive this window's messages; GLib otherwise
  // blocks a source while it is being dispatched.
  g_source_set_can_recurse(source, TRUE);
  {
    std::lock_guard<std::mutex> guard(lock_);
    source_ = source;
  }
  loop_->AddWindow(shared_from_this());
  g_source_attach(source, loop_->Context());
}

void WindowCore::Close() {
  GSource* source = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return;
    // Set before the source goes, so a Dispatch further up the stack stops at its next check, and
    // a poster still holding a reference gets false.
    closed_ = true;
    queue_.clear();
    timers_.clear();
    source = std::exchange(source_, nullptr);
  }
  loop_->RemoveWindow(this);
  if (source) {
    g_source_destroy(source);
    g_source_unref(source);
  }
}

bool WindowCore::Post(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return false;
    queue_.push_back({message, wparam, lparam});
  }
  loop_->Wake();
  return true;
}

bool WindowCore::Peek(std::uint32_t message) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const Message& queued : queue_) {
    if (queued.message == message) return true;
  }
  return false;
}

bool WindowCore::DispatchFirst(std::uint32_t message) {
  Message taken{};
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = queue_.begin();
    while (it != queue_.end() && it->message != message) ++it;
    if (it == queue_.end()) return false;
    taken = *it;
    queue_.erase(it);
  }
  pvt_Handle(taken);
  return true;
}

bool WindowCore::SetTimer(std::uintptr_t id, std::uint32_t ms, MessageWindow::TimerKind kind) {
  const std::uint32_t period = ms < kMinimumTimerMs ? kMinimumTimerMs : ms;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return false;
    timers_[id] = {GetClock().BootTimeMs() + period, period, kind == MessageWindow::TimerKind::Periodic};
  }
  // A loop already in its poll uses the old timeout; waking it makes Prepare count this timer in.
  loop_->Wake();
  return true;
}

bool WindowCore::KillTimer(std::uintptr_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  return timers_.erase(id) != 0;
}

bool WindowCore::pvt_TimerDue(std::uint64_t now) const {
  for (const auto& [id, timer] : timers_) {
    if (timer.dueMs <= now) return true;
  }
  return false;
}

bool WindowCore::Prepare(gint* timeout) {
  const std::uint64_t now = GetClock().BootTimeMs();
  std::lock_guard<std::mutex> guard(lock_);
  *timeout = -1;
  if (closed_) return false;
  if (!queue_.empty()) return true;
  // Keeps the shortest wait: at 1000, timers due at 1500 and 1200 give 500, then 200. With no
  // timer the -1 stays and the poll has no time limit.
  for (const auto& [id, timer] : timers_) {
    if (timer.dueMs <= now) return true;
    const std::uint64_t wait = timer.dueMs - now;
    const gint capped = wait > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<gint>(wait);
    if (*timeout < 0 || capped < *timeout) *timeout = capped;
  }
  return false;
}

bool WindowCore::Ready() {
  // The descriptor is common to the loop's windows, so this may consume a wake-up meant for
  // another one; its message is still found, since that window's own Prepare and Ready look at its
  // queue.
  loop_->DrainWake();
  const std::uint64_t now = GetClock().BootTimeMs();
  std::lock_guard<std::mutex> guard(lock_);
  return !closed_ && (!queue_.empty() || pvt_TimerDue(now));
}

void WindowCore::Dispatch() {
  // The messages queued by now, then the timers that are due; a window
  // closed by a handler gets nothing more.
  std::size_t budget;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Fixes the number for this pass: with 3 queued and a handler that posts one more, 3 are
    // handled and the fourth waits for the next pass, so timers and other sources get their turn.
    budget = queue_.size();
  }
  for (; budget > 0; --budget) {
    Message taken{};
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (closed_ || queue_.empty()) return;
      taken = queue_.front();
      queue_.pop_front();
    }
    pvt_Handle(taken);
  }
  const std::uint64_t now = GetClock().BootTimeMs();
  for (;;) {
    std::uintptr_t fired = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (closed_) return;
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.dueMs <= now && (due == timers_.end() || it->second.dueMs < due->second.dueMs)) due = it;
      }
      if (due == timers_.end()) return;
      fired = due->first;
      // Rearmed or erased before the handler runs, so the handler may kill or restart its own
      // timer.
      if (due->second.periodic) {
        // Counted from now, not from the old due time, so missed periods are not made up: period
        // 100, due at 1000, handled at 1350 gives one call and a next due time of 1450. That lies
        // past now, so this loop does not pick the timer again.
        due->second.dueMs = now + due->second.periodMs;
      } else {
        timers_.erase(due);
      }
    }
    pvt_Handle({kTimerMessage, fired, 0});
  }
}

void WindowCore::pvt_Handle(const Message& message) {
  // Nothing may unwind through the C frames of the main loop: a handler's
  // exception is as fatal as an unhandled one.
  try {
    if (handler_) handler_(message.message, message.wparam, message.lparam);
  } catch (...) {
    std::terminate();
  }
}

}  // namespace detail

MessageWindow::MessageWindow(MessageLoop& loop, Handler handler)
    : core_(std::make_shared<detail::WindowCore>(loop.core_, std::move(handler))) {
  // Not done in the WindowCore constructor, because shared_from_this needs the shared_ptr that
  // make_shared returns.
  core_->Open();
}

MessageWindow::~MessageWindow() { core_->Close(); }

WindowRef MessageWindow::Ref() const { return core_; }

bool MessageWindow::Post(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  return core_->Post(message, wparam, lparam);
}

bool MessageWindow::Peek(std::uint32_t message) const { return core_->Peek(message); }

bool MessageWindow::DispatchFirst(std::uint32_t message) { return core_->DispatchFirst(message); }

bool MessageWindow::SetTimer(std::uintptr_t id, std::uint32_t ms, TimerKind kind) {
  return core_->SetTimer(id, ms, kind);
}

bool MessageWindow::KillTimer(std::uintptr_t id) { return core_->KillTimer(id); }

}  // namespace zm::platform
