/*
 * Carries requests from other threads to a handler on the UI thread. Send queues a shared Pending,
 * posts a window message and sleeps; ServeNext takes the front entry, runs the handler and wakes
 * the sender. lock_ guards the shared state but is released while the handler runs, so the handler
 * may call back into the channel.
 */
#include "Update/Actions/Install/Plugins/UpdaterWindowChannel.h"

#include <algorithm>
#include <utility>

#include "Base/Log/Log.h"

UpdaterWindowChannel& UpdaterWindowChannel::Instance() {
  static UpdaterWindowChannel channel;
  return channel;
}

// The calling thread is recorded as the UI thread. A second Open replaces window, handler and
// owner, after which Close from a different, earlier owner does nothing.
void UpdaterWindowChannel::Open(zm::platform::WindowRef window, Handler handler, const void* owner) {
  std::lock_guard<std::mutex> guard(lock_);
  open_ = true;
  owner_ = owner;
  uiThread_ = std::this_thread::get_id();
  window_ = std::move(window);
  handler_ = std::make_shared<Handler>(std::move(handler));
}

void UpdaterWindowChannel::Close(const void* owner) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!open_ || owner_ != owner) return;
  open_ = false;
  owner_ = nullptr;
  window_.reset();
  handler_.reset();
  // These senders return the default result 0. A request ServeNext has already taken is no longer
  // in this queue, so its sender still waits for the handler.
  for (const std::shared_ptr<Pending>& pending : waiting_) pending->done = true;
  waiting_.clear();
  answered_.notify_all();
}

bool UpdaterWindowChannel::IsOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return open_;
}

namespace {

std::intptr_t CallWindowHandler(const UpdaterWindowChannel::Handler& handler, const UpdaterWindowRequest& request) {
  // The plug-in's window code runs here; what it throws stays on this side.
  try {
    return handler(request);
  } catch (...) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR, L"post-update process: the plug-in's window failed");
    return 0;
  }
}

}  // namespace

std::intptr_t UpdaterWindowChannel::Send(UpdaterWindowRequest request) {
  auto pending = std::make_shared<Pending>();
  zm::platform::WindowRef window;
  {
    std::unique_lock<std::mutex> guard(lock_);
    if (!open_) return 0;
    if (std::this_thread::get_id() == uiThread_) {
      // The copy keeps the handler alive if it closes the channel while it runs.
      const std::shared_ptr<Handler> handler = handler_;
      guard.unlock();
      return CallWindowHandler(*handler, request);
    }
    pending->request = std::move(request);
    waiting_.push_back(pending);
    window = window_;
  }
  if (!zm::platform::PostToWindow(window, WM_USER_UPDATER_REQUEST)) {
    std::lock_guard<std::mutex> guard(lock_);
    // No message was posted for this entry, so it is taken out again by pointer. If Close has
    // emptied the queue meanwhile, nothing is found and nothing is erased.
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), pending), waiting_.end());
    return 0;
  }
  std::unique_lock<std::mutex> guard(lock_);
  // notify_all wakes every sender, so each checks its own done flag. The check also covers an
  // answer that came before the wait began.
  answered_.wait(guard, [&pending] { return pending->done; });
  return pending->result;
}

void UpdaterWindowChannel::ServeNext() {
  std::shared_ptr<Pending> pending;
  std::shared_ptr<Handler> handler;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Close may empty the queue after a message was posted, so finding nothing here is normal.
    if (!open_ || waiting_.empty()) return;
    pending = waiting_.front();
    waiting_.pop_front();
    handler = handler_;
  }
  const std::intptr_t result = CallWindowHandler(*handler, pending->request);
  std::lock_guard<std::mutex> guard(lock_);
  pending->result = result;
  pending->done = true;
  answered_.notify_all();
}
