#include "Base/Files/FolderWriterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/NativePath.h"
#include "Platform/Errors/SystemError.h"

namespace zm::utils {
namespace {

constexpr int kLockAttempts = 16;

// The lock file, made when missing. An existing one is opened for reading:
// it may belong to another user, and a reading descriptor carries the lock
// as well.
platform::FileDescriptor OpenLockFile(const String& root, const String& relative) {
  if (!QueryBeneath(root, relative)) {
    try {
      const std::size_t slash = relative.rfind(L'/');
      if (slash != String::npos) CreateFoldersBeneath(root, relative.substr(0, slash));
      return OpenBeneathForWriting(root, relative, BeneathWrite::Keep);
    } catch (const SysException&) {
      // Made by another writer in between: read it as theirs.
      if (!QueryBeneath(root, relative)) throw;
    }
  }
  return OpenBeneathForReading(root, relative);
}

String ErrnoText(int error) { return String(platform::SystemError::FromErrno(error).text.c_str()); }

}  // namespace

FolderWriterLock::Outcome FolderWriterLock::Take(const String& root, const String& relative, bool wait, String* why) {
  Release();
  const auto none = [why](const String& reason) {
    if (why) *why = reason;
    return Outcome::kNone;
  };
  // A folder this process cannot write it never updates either, so it
  // keeps no writer out.
  if (::faccessat(AT_FDCWD, ToNativePath(root).c_str(), W_OK | X_OK, AT_EACCESS) != 0) return none(ErrnoText(errno));
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    platform::FileDescriptor file;
    try {
      file = OpenLockFile(root, relative);
    } catch (const Exception& e) {
      return none(e.Message());
    }
    while (::flock(file.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return Outcome::kHeldElsewhere;
      return none(ErrnoText(errno));
    }
    // Locked after the file lost its name: a new file may carry the lock.
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && info.st_nlink == 0) continue;
    file_ = std::move(file);
    return Outcome::kTaken;
  }
  return none(ErrnoText(EAGAIN));
}

}  // namespace zm::utils
