/*
 * Serves copy-data senders on a window's own thread with the help of a watcher thread. The watcher
 * polls the endpoint's socket, posts a message to the window and then sleeps until Dispatch, on
 * the window's thread, has served the queue and signalled served_. The two threads meet only
 * through the two eventfds and the posted message.
 */
#include "Tray/Messaging/CopyDataReceiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Messages/MessageIds.h"
#include "Platform/Processes/Thread.h"

namespace zm::ipc {
namespace {

void Signal(int fd) {
  const std::uint64_t one = 1;
  if (::write(fd, &one, sizeof one) < 0) {
    // The counter is far from 0: the event is set already.
  }
}

// Ends when the counter is empty, because the descriptor is non-blocking; a blocking one would
// hang here.
void Drain(int fd) {
  std::uint64_t count = 0;
  while (::read(fd, &count, sizeof count) > 0) {
  }
}

// Waits until one of the descriptors is readable; its index, or -1.
int WaitForEither(int first, int second) {
  pollfd waits[] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
  for (;;) {
    // When both are ready the first wins, so callers pass the stop descriptor first.
    if (::poll(waits, 2, -1) > 0) return waits[0].revents ? 0 : 1;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

bool CopyDataReceiver::Open(platform::WindowRef window, CopyDataHandler handler, platform::SystemError* error) {
  Close();
  pendingMessage_ = platform::RegisterMessageId(kPendingMessageName);
  // Fresh events matter on reopening: a stop count left by Close would end the new watcher at
  // once.
  served_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  stop_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!served_.valid() || !stop_.valid()) return platform::Fail(error, platform::SystemError::FromErrno(errno));
  if (!endpoint_.Open(std::move(handler), error)) return false;
  watcher_ = platform::StartThread(&CopyDataReceiver::pvt_Watch, this, std::move(window));
  return true;
}

void CopyDataReceiver::Close() {
  if (watcher_.joinable()) {
    Signal(stop_.get());
    // The watcher polls the endpoint's descriptor, so it must be gone before the endpoint closes.
    watcher_.join();
  }
  endpoint_.Close();
}

bool CopyDataReceiver::Dispatch(std::uint32_t message) {
  if (message != pendingMessage_ || !endpoint_.IsOpen()) return false;
  endpoint_.ServePending();
  Signal(served_.get());
  return true;
}

void CopyDataReceiver::pvt_Watch(platform::WindowRef window) {
  for (;;) {
    if (WaitForEither(stop_.get(), endpoint_.Descriptor()) != 1) return;
    // One pending message at a time: the window serves every waiting sender.
    if (!platform::PostToWindow(window, pendingMessage_)) return;
    // The socket stays readable until the senders are served; without this wait the loop would
    // flood the window with messages.
    if (WaitForEither(stop_.get(), served_.get()) != 1) return;
    Drain(served_.get());
  }
}

}  // namespace zm::ipc
