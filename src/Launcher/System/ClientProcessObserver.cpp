#include "Launcher/System/ClientProcessObserver.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Files/FileDescriptor.h"
#include "Platform/Processes/Thread.h"
#include "Update/Notices/LauncherMessages.h"

namespace {

// A descriptor that becomes readable when the process ends; invalid when
// the kernel offers none (the watch then looks now and then).
zm::platform::FileDescriptor OpenProcess(pid_t pid) {
#ifdef SYS_pidfd_open
  return zm::platform::FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return zm::platform::FileDescriptor();
#endif
}

// Collects the child once it ended; true when it has.
bool Reaped(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done == 0) return false;
    if (errno == EINTR) continue;
    // Not our child any more, or collected elsewhere: it is gone.
    return true;
  }
}

}  // namespace

ClientProcessObserver::~ClientProcessObserver() { Stop(); }

void ClientProcessObserver::Start(Process process, zm::platform::WindowRef window) {
  Stop();
  auto stop = std::make_shared<zm::platform::LocalEvent>();
  // Without a stop event the watch could never be ended: no watch at all.
  if (!stop->Create()) return;
  stopEvent_ = stop;
  thread_ = zm::platform::StartThread(&ClientProcessObserver::ThreadProc, process, std::move(window), stop);
}

void ClientProcessObserver::Stop() {
  if (stopEvent_) stopEvent_->Set();
  if (thread_.joinable()) thread_.join();
  stopEvent_.reset();
}

void ClientProcessObserver::ThreadProc(Process process, zm::platform::WindowRef window,
                                       std::shared_ptr<zm::platform::LocalEvent> stop) {
  const zm::platform::FileDescriptor watched = OpenProcess(process.pid);
  for (;;) {
    pollfd fds[2] = {{stop->Descriptor(), POLLIN, 0}, {watched.get(), POLLIN, 0}};
    const int ready = ::poll(fds, watched.valid() ? 2 : 1, watched.valid() ? -1 : 100);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && (fds[0].revents & POLLIN)) return;
    if (watched.valid() && !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    if (!Reaped(process.pid)) {
      if (watched.valid()) ::usleep(1000);
      continue;
    }
    zm::platform::PostToWindow(window, ZM_ON_CLIENT_PROCESS_TERMINATED, 0, 0);
    return;
  }
}
