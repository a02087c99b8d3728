#include "Platform/Files/NoFollowWrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zm::platform {

int OpenForWritingReplacingLink(int dirfd, const char* path, int flags, mode_t mode) {
  flags |= O_CREAT | O_NOFOLLOW;
  const int fd = ::openat(dirfd, path, flags, mode);
  if (fd >= 0 || errno != ELOOP) return fd;
  if (::unlinkat(dirfd, path, 0) != 0 && errno != ENOENT) return -1;
  // Exclusive: a link planted again meanwhile makes this fail, not followed.
  return ::openat(dirfd, path, flags | O_EXCL, mode);
}

}  // namespace zm::platform
