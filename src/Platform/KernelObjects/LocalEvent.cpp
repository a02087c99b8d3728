/*
 * Keeps an event as an eventfd whose counter starts at 0 and becomes readable once Set adds 1.
 * Create must succeed first; without it Set fails with ERROR_INVALID_HANDLE.
 */
#include "Platform/KernelObjects/LocalEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "Platform/Errors/WindowsErrors.h"

namespace zm::platform {

bool LocalEvent::Create(SystemError* error) {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    if (error) *error = SystemError::FromErrno(errno);
    return false;
  }
  fd_.Reset(fd);
  return true;
}

bool LocalEvent::Set(SystemError* error) {
  if (!fd_.valid()) {
    if (error) *error = SystemError::FromCode(win32::ERROR_INVALID_HANDLE);
    return false;
  }
  // Nobody reads the counter, so it stays readable: the event stays set.
  const std::uint64_t one = 1;
  // EAGAIN means the counter is too full to take another 1, so it is above 0 and the event is set
  // already.
  if (::write(fd_.get(), &one, sizeof one) == static_cast<ssize_t>(sizeof one) || errno == EAGAIN) return true;
  if (error) *error = SystemError::FromErrno(errno);
  return false;
}

}  // namespace zm::platform
