#include "Base/Files/WholeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Base/Files/FileInfo.h"
#include "Base/Files/NativePath.h"
#include "Base/Errors/SysFOException.h"
#include "Base/Files/UniqueNameGenerator.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Text/Utf8.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {
namespace {

[[noreturn]] void RaiseErrno(int errnum) { ZM_THROW_SYS(platform::SystemError::FromErrno(errnum)); }

// Writes everything or fails with errno set.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

void ReadFileSafe(const wchar_t* path, std::string& bytes) {
  bytes.clear();
  bool isFolder = false;
  std::uint64_t size = 0;
  if (!SysPathExists(path, &isFolder, &size) || isFolder || size == 0) {
    ZM_THROW_SYSFO(win32::ERROR_FILE_NOT_FOUND, SFO_READ_FILE, String(path), String());
  }
  const std::string file = ToNativePath(path);
  platform::FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) RaiseErrno(errno);
  // Read to the end: the size seen before opening may have changed.
  bytes.reserve(static_cast<std::size_t>(size));
  char chunk[65536];
  while (true) {
    const ssize_t got = ::read(in.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseErrno(errno);
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  if (bytes.empty()) ZM_THROW_SYSFO(win32::ERROR_FILE_NOT_FOUND, SFO_READ_FILE, String(path), String());
}

namespace {

constexpr int kTempNameAttempts = 16;

// A fresh temporary file beside the target, held under an exclusive lock
// for as long as it is written: a temporary file whose lock can be taken
// was left by a writer that died.
platform::FileDescriptor CreateLockedTemporary(const std::string& file, mode_t mode, std::string& temp) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    temp = file + UniqueNameGenerator::Instance().MakeTempSuffix().ToUtf8();
    platform::FileDescriptor out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out.valid()) {
      if (errno == EEXIST) continue;  // a name in use, or left by a dead writer
      RaiseErrno(errno);
    }
    while (::flock(out.get(), LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::unlink(temp.c_str());
      RaiseErrno(error);
    }
    // Taken for a leftover between the create and the lock: another name.
    struct stat info {};
    if (::fstat(out.get(), &info) == 0 && info.st_nlink == 0) continue;
    return out;
  }
  RaiseErrno(EEXIST);
}

// "<name>.<8 hexadecimal digits>.temp" of the given name.
bool IsTemporaryOf(const std::string& entry, const std::string& name) {
  static const std::string kEnd = ".temp";
  if (entry.size() != name.size() + 1 + 8 + kEnd.size() || entry.compare(0, name.size(), name) != 0 ||
      entry[name.size()] != '.' || entry.compare(entry.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
    return false;
  }
  for (std::size_t i = name.size() + 1; i < name.size() + 9; ++i) {
    const char c = entry[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

void WriteFileSafe(const wchar_t* path, const void* data, std::size_t size) {
  const std::string file = ToNativePath(path);
  // A replaced file keeps its permissions.
  mode_t mode = 0644;
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) mode = info.st_mode & 07777;
  std::string temp;
  platform::FileDescriptor out = CreateLockedTemporary(file, mode, temp);
  // Renamed while still locked, so no sweep of leftovers can take it.
  if (!WriteAll(out.get(), static_cast<const char*>(data), size) || ::fsync(out.get()) != 0 ||
      ::rename(temp.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    RaiseErrno(error);
  }
  if (!out.Close()) RaiseErrno(errno);
  // Make the rename itself durable.
  const std::string folder = FolderPart(file);
  platform::FileDescriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

void RemoveLeftoverTempFiles(const wchar_t* path) {
  const std::string file = ToNativePath(path);
  const std::string folder = FolderPart(file);
  const std::string name = file.substr(folder.empty() ? 0 : folder.size() + 1);
  platform::FileDescriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return;
  const int listed = ::dup(dir.get());
  DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
  if (!listing) {
    if (listed >= 0) ::close(listed);
    return;
  }
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(listing)) {
    if (IsTemporaryOf(entry->d_name, name)) candidates.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& candidate : candidates) {
    const platform::FileDescriptor leftover(
        ::openat(dir.get(), candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A writer still at work holds its lock; a link is no file of ours.
    if (!leftover.valid() || ::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat held {};
    struct stat named {};
    if (::fstat(leftover.get(), &held) == 0 && S_ISREG(held.st_mode) &&
        ::fstatat(dir.get(), candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      ::unlinkat(dir.get(), candidate.c_str(), 0);
    }
  }
}

void SysTestFolder(const wchar_t* folder) {
  // A probe of its own, made exclusively: probes of one folder by other
  // threads or processes never meet it, and it goes on every path.
  std::string test;
  platform::FileDescriptor out = CreateLockedTemporary(ToNativePath(folder) + "/.test_file.txt", 0644, test);
  struct RemoveProbe {
    const std::string& path;
    bool removed = false;
    ~RemoveProbe() {
      if (!removed) ::unlink(path.c_str());
    }
  } probe{test};
  // The file's own path as UTF-16 text.
  const std::string units = unicode::EncodeUtf16Le(FromNativePath(test));
  if (!WriteAll(out.get(), units.data(), units.size())) RaiseErrno(errno);
  if (!out.Close()) RaiseErrno(errno);
  platform::FileDescriptor in(::open(test.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) RaiseErrno(errno);
  char buffer[512];
  const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
  if (got <= 0) RaiseErrno(got < 0 ? errno : EIO);
  if (::fchmod(in.get(), 0444) != 0 || ::fchmod(in.get(), 0644) != 0) RaiseErrno(errno);
  if (::unlink(test.c_str()) != 0) RaiseErrno(errno);
  probe.removed = true;
}

}  // namespace zm::utils
