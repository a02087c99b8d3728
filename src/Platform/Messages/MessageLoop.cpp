/*
 * Runs one thread's GLib context and wakes it through an eventfd that the attached windows share.
 * A poster queues its message first and then calls Wake; a reader calls DrainWake first and then
 * looks in the queues, so a post landing in between leaves the descriptor readable and is not
 * missed. WaitServingMessages relies on the same order to block on a foreign descriptor while
 * still handing out chosen messages.
 */
#include "Platform/Messages/MessageLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Platform/Messages/MessageWindow.h"
#include "Platform/Messages/detail/MessageCore.h"

namespace zm::platform {
namespace {

// A later loop on the same thread replaces the earlier one here, which is why the destructor
// clears the pointer only when it still names the loop being destroyed.
thread_local MessageLoop* theLoopOfThisThread = nullptr;

// Waits for the descriptor or the loop's wake-up; false when poll fails.
bool PollTwo(int descriptor, int wake, bool& descriptorReady) {
  pollfd fds[2] = {{descriptor, POLLIN, 0}, {wake, POLLIN, 0}};
  const nfds_t count = wake >= 0 ? 2 : 1;
  for (;;) {
    const int ready = ::poll(fds, count, -1);
    if (ready >= 0) break;
    if (errno != EINTR) return false;
  }
  // A hang-up or an error counts as ready, so a wait on a peer that has gone still ends. When only
  // the wake-up fired this is false, and the caller looks at the queues again.
  descriptorReady = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return true;
}

bool IsReadable(int descriptor) {
  pollfd fd = {descriptor, POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

namespace detail {

LoopCore::LoopCore(GMainContext* context) : context_(context) {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without it no post could ever wake the loop.
  if (fd < 0) std::abort();
  wake_.Reset(fd);
}

LoopCore::~LoopCore() { g_main_context_unref(context_); }

void LoopCore::Wake() {
  const std::uint64_t one = 1;
  // A full counter is still readable, which is all a waiter needs.
  [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

void LoopCore::DrainWake() {
  std::uint64_t count = 0;
  // One read takes the whole counter back to zero, so three posts that left it at 3 are cleared
  // together; at zero the non-blocking read fails at once instead of hanging.
  [[maybe_unused]] const ssize_t read = ::read(wake_.get(), &count, sizeof count);
}

void LoopCore::AddWindow(const std::shared_ptr<WindowCore>& window) {
  std::lock_guard<std::mutex> guard(lock_);
  windows_.push_back(window);
}

void LoopCore::RemoveWindow(const WindowCore* window) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = windows_.begin(); it != windows_.end();) {
    const std::shared_ptr<WindowCore> held = it->lock();
    if (!held || held.get() == window) {
      it = windows_.erase(it);
    } else {
      ++it;
    }
  }
}

// Hands out strong references as a snapshot, so the caller can run handlers without lock_ held; a
// handler that creates or destroys a window takes that lock itself.
std::vector<std::shared_ptr<WindowCore>> LoopCore::Windows() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::shared_ptr<WindowCore>> windows;
  for (const auto& window : windows_) {
    if (auto held = window.lock()) windows.push_back(std::move(held));
  }
  return windows;
}

}  // namespace detail

MessageLoop::MessageLoop() : core_(std::make_shared<detail::LoopCore>(g_main_context_new())) {
  theLoopOfThisThread = this;
}

MessageLoop::MessageLoop(OnDefaultContext)
    : core_(std::make_shared<detail::LoopCore>(g_main_context_ref(g_main_context_default()))) {
  theLoopOfThisThread = this;
}

MessageLoop::~MessageLoop() {
  if (theLoopOfThisThread == this) theLoopOfThisThread = nullptr;
}

MessageLoop* MessageLoop::ForThisThread() { return theLoopOfThisThread; }

void MessageLoop::Run() {
  while (!core_->quit.exchange(false)) g_main_context_iteration(core_->Context(), TRUE);
}

void MessageLoop::Quit() {
  core_->quit = true;
  core_->Wake();
}

bool MessageLoop::RunOnce(bool mayBlock) { return g_main_context_iteration(core_->Context(), mayBlock) != FALSE; }

void MessageLoop::DispatchPending() {
  // Bounded, so a handler that keeps posting to itself cannot hold the
  // caller forever.
  for (int round = 0; round < 100000 && RunOnce(false); ++round) {
  }
}

bool WaitServingMessages(int descriptor, std::initializer_list<std::uint32_t> messages) {
  MessageLoop* loop = MessageLoop::ForThisThread();
  const std::shared_ptr<detail::LoopCore> core = loop ? loop->core_ : nullptr;
  for (;;) {
    if (core) {
      core->DrainWake();
      // Serve what stands in the queues now, one message at a time, and
      // look at the descriptor after each.
      bool served = true;
      while (served) {
        served = false;
        // The search starts over at the first message after each one served: with A and B given
        // and B queued before A, A still goes first.
        for (const std::uint32_t message : messages) {
          for (const auto& window : core->Windows()) {
            if (window->DispatchFirst(message)) {
              served = true;
              break;
            }
          }
          if (served) break;
        }
        if (served && IsReadable(descriptor)) return true;
      }
    }
    bool ready = false;
    if (!PollTwo(descriptor, core ? core->WakeDescriptor() : -1, ready)) return false;
    if (ready) return true;
  }
}

}  // namespace zm::platform
