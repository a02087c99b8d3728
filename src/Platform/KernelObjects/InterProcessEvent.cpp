/*
 * Builds an event that processes share out of one file: a read lock on its first byte means set,
 * and a change of the file's times wakes those who wait. Set locks and then touches; Wait places
 * its watch, then looks, then sleeps. The two orders fit together, so a set is caught either by
 * the look or by the watch.
 */
#include "Platform/KernelObjects/InterProcessEvent.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Errors/WindowsErrors.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/KernelObjects/NamedObjectFile.h"

namespace zm::platform {

namespace {

// Setters and probes must name the same byte to meet. It need not exist, as record locks may lie
// past the end of an empty file. The zeroed l_pid is needed too: open-file-description locks
// require 0 there.
struct flock FirstByte(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  return range;
}

// Open-file-description locks: a look through a file of its own also sees
// the locks this process holds through other files.
bool ProbeSet(const std::string& path, bool& set, SystemError* error) {
  const FileDescriptor file(OpenNamedObjectFile(path, error));
  if (file.get() < 0) return false;
  // A write lock would conflict with any setter's read lock, so asking about one finds them all.
  // F_OFD_GETLK takes nothing; it sets l_type to F_UNLCK when no lock stands in the way.
  struct flock probe = FirstByte(F_WRLCK);
  if (::fcntl(file.get(), F_OFD_GETLK, &probe) != 0) return Fail(error, SystemError::FromErrno(errno));
  set = probe.l_type != F_UNLCK;
  return true;
}

}  // namespace

bool InterProcessEvent::Open(const std::string& name, SystemError* error) {
  return CreateNamedObjectFile(name, ".event", path_, error);
}

bool InterProcessEvent::Set(SystemError* error) {
  if (!IsOpen()) return Fail(error, SystemError::FromCode(win32::ERROR_INVALID_HANDLE));
  // A repeated Set keeps the lock it has and only touches the file again. Read locks do not
  // exclude each other, so several objects can hold the event set at once.
  if (!setter_.valid()) {
    FileDescriptor file(OpenNamedObjectFile(path_, error));
    if (!file.valid()) return false;
    struct flock shared = FirstByte(F_RDLCK);
    if (::fcntl(file.get(), F_OFD_SETLKW, &shared) != 0) return Fail(error, SystemError::FromErrno(errno));
    setter_ = std::move(file);
  }
  // The lock is in place before the touch, so a waiter that missed the
  // touch finds the lock on its next look.
  if (::futimens(setter_.get(), nullptr) != 0) return Fail(error, SystemError::FromErrno(errno));
  return true;
}

bool InterProcessEvent::IsSet(bool& set, SystemError* error) const {
  if (!IsOpen()) return Fail(error, SystemError::FromCode(win32::ERROR_INVALID_HANDLE));
  return ProbeSet(path_, set, error);
}

InterProcessEvent::WaitResult InterProcessEvent::Wait(const LocalEvent& stop, SystemError* error) const {
  if (!IsOpen() || !stop.IsCreated()) {
    Fail(error, SystemError::FromCode(win32::ERROR_INVALID_HANDLE));
    return WaitResult::kFailed;
  }
  const FileDescriptor watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  // The watch must stand before the first look: a set falling between a look and a later watch
  // would raise no notice, and the wait could sleep through it. The touch by futimens arrives as
  // IN_ATTRIB.
  if (watch.get() < 0 ||
      ::inotify_add_watch(watch.get(), path_.c_str(), IN_ATTRIB | IN_MODIFY | IN_DONT_FOLLOW) < 0) {
    Fail(error, SystemError::FromErrno(errno));
    return WaitResult::kFailed;
  }
  for (;;) {
    bool set = false;
    if (!ProbeSet(path_, set, error)) return WaitResult::kFailed;
    if (set) return WaitResult::kSignalled;
    pollfd fds[2] = {{watch.get(), POLLIN, 0}, {stop.Descriptor(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Fail(error, SystemError::FromErrno(errno));
      return WaitResult::kFailed;
    }
    if (fds[0].revents & POLLIN) {
      char events[4096];
      // Only the wake-up matters, not the contents. The queue is emptied because unread notices
      // would make every later poll return at once; the non-blocking read ends the loop.
      while (::read(watch.get(), events, sizeof events) > 0) {
      }
      // Looks at the lock again before stop is considered, so a set that arrives together with
      // stop is reported as kSignalled.
      continue;
    }
    if (fds[1].revents & POLLIN) return WaitResult::kStopped;
  }
}

}  // namespace zm::platform
