#pragma once
// Opening a file to write it never writes through a symbolic link: a link in
// the file's place is removed and a new file made, so what it pointed to
// keeps its bytes. Links met on the way to the file are the caller's concern
// (names from outside go through the no-links helper of the base library).

#include <sys/types.h>

namespace zm::platform {

// openat(dirfd, path, flags | O_CREAT | O_NOFOLLOW, mode); when the last
// component is a link, the link is unlinked and the file created anew. The
// descriptor, or -1 with errno set.
int OpenForWritingReplacingLink(int dirfd, const char* path, int flags, mode_t mode);

}  // namespace zm::platform
