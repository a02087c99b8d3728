/*
 * Moves the handling of termination signals out of the signal handler: OnSignal writes one byte to
 * a pipe, and a detached thread in Watch reads it and does the work. Each byte becomes a close
 * message to the main window or, when that cannot be posted, the end of the process.
 */
#include "Launcher/System/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "Base/Process/CrashHandling.h"
#include "Base/Errors/TerminationCode.h"
#include "Platform/Processes/Thread.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/MainWindowLink.h"

namespace {

int theSignalPipe[2] = {-1, -1};
// Atomic because the watcher thread reads it while another thread may set it.
std::atomic<std::uint32_t> theMode{0};

void OnSignal(int) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const char byte = 1;
  // The watcher does the rest; nothing here may block or allocate.
  if (::write(theSignalPipe[1], &byte, 1) < 0) {
  }
  errno = saved;
}

void Watch() {
  char byte = 0;
  for (;;) {
    const ssize_t read = ::read(theSignalPipe[0], &byte, 1);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return;
    const zm::utils::TerminationCode code(zm::utils::CR_PROCESS_TERMINATED);
    if (PostToMainWindow(ZM_ON_CLOSE_LAUNCHER, code.GetCode())) continue;
    // The exit adds the mode to a word the window leaves; here it is added now.
    zm::utils::TerminationCode now = code;
    const std::uint32_t mode = theMode.load();
    if (mode != 0) now.SetMode(mode);
    zm::utils::Terminate(now);
  }
}

}  // namespace

void SetTerminationSignalMode(std::uint32_t mode) { theMode.store(mode); }

void WatchTerminationSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The pipe and its reader come before the handlers, so a handler never finds the descriptors
    // at -1. If the pipe fails, the signals keep their former handling.
    if (::pipe2(theSignalPipe, O_CLOEXEC) != 0) return;
    zm::platform::StartThread(&Watch).detach();
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  });
}
