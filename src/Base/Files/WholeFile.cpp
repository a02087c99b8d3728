#include "Base/Files/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Base/Files/FileInfo.h"
#include "Base/Files/NativePath.h"
#include "Base/Errors/SysFOException.h"
#include "Base/Files/UniqueNameGenerator.h"
#include "Platform/FileDescriptor.h"
#include "Platform/NoFollowWrite.h"
#include "Platform/Utf8.h"
#include "Platform/WindowsErrors.h"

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

void WriteFileSafe(const wchar_t* path, const void* data, std::size_t size) {
  const std::string file = ToNativePath(path);
  const std::string temp = file + UniqueNameGenerator::Instance().MakeTempSuffix().ToUtf8();
  // A replaced file keeps its permissions.
  mode_t mode = 0644;
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) mode = info.st_mode & 07777;
  platform::FileDescriptor out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (out.get() < 0) RaiseErrno(errno);
  if (!WriteAll(out.get(), static_cast<const char*>(data), size) || ::fsync(out.get()) != 0 || !out.Close() ||
      ::rename(temp.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    RaiseErrno(error);
  }
  // Make the rename itself durable.
  const std::string folder = FolderPart(file);
  platform::FileDescriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

void SysTestFolder(const wchar_t* folder) {
  const std::string test = ToNativePath(folder) + "/.test_file.txt";
  const String testPath = FromNativePath(test);
  {
    platform::FileDescriptor out(
        platform::OpenForWritingReplacingLink(AT_FDCWD, test.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) RaiseErrno(errno);
    // The file's own path as UTF-16 text.
    const std::string units = unicode::EncodeUtf16Le(testPath);
    if (!WriteAll(out.get(), units.data(), units.size())) RaiseErrno(errno);
    if (!out.Close()) RaiseErrno(errno);
  }
  {
    platform::FileDescriptor in(::open(test.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) RaiseErrno(errno);
    char buffer[512];
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got <= 0) RaiseErrno(got < 0 ? errno : EIO);
  }
  if (::chmod(test.c_str(), 0444) != 0 || ::chmod(test.c_str(), 0644) != 0) RaiseErrno(errno);
  if (::unlink(test.c_str()) != 0) RaiseErrno(errno);
}

}  // namespace zm::utils
