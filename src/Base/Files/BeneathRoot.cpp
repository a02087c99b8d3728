/*
 * Turns a root and a relative name into an open folder handle plus the last component, then acts
 * on that component with calls relative to the handle, so a path is not resolved a second time.
 * Locate does the first half for queries, reads, writes, deletes and renames; CreateFoldersBeneath
 * walks by itself because its levels may not exist yet. Failures below a good name travel as
 * Failure values until a public function decides whether a missing entry is an answer or an
 * exception. The state shared between calls is the test switch and the cached answer about
 * openat2.
 */
#include "Base/Files/BeneathRoot.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "Base/Files/RelativePath.h"
#include "Platform/Files/NoFollowWrite.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {
namespace {

using platform::FileDescriptor;
using platform::SystemError;

std::atomic<bool> g_forceWalk{false};

bool KernelHasOpenat2() {
  // Probed once per process with a real call, since a sandbox can refuse what the kernel version
  // promises; later calls read the cached answer.
  static const bool available = [] {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    if (fd < 0) return false;  // ENOSYS, or a sandbox that forbids it
    ::close(static_cast<int>(fd));
    return true;
  }();
  return available;
}

// A failed step: the errno, and whether it was a folder on the way that was
// missing (Windows tells that apart from a missing file).
struct Failure {
  int errnum = 0;
  bool onTheWay = false;
};

SystemError ErrorOf(const Failure& failure) {
  // For "a/b.txt", a missing "a" gives ERROR_PATH_NOT_FOUND, while a missing "b.txt" has onTheWay
  // false and falls through to the plain errno mapping.
  if (failure.onTheWay && (failure.errnum == ENOENT || failure.errnum == ENOTDIR)) {
    return SystemError{win32::ERROR_PATH_NOT_FOUND, platform::ErrnoText(failure.errnum)};
  }
  if (failure.errnum == ELOOP) {
    return SystemError{win32::ERROR_CANT_RESOLVE_FILENAME, platform::ErrnoText(ELOOP)};
  }
  return SystemError::FromErrno(failure.errnum);
}

// ENOTDIR counts as missing because nothing can exist below a file. A Failure with errnum 0 means
// success and is not missing.
bool IsMissing(const Failure& failure) { return failure.errnum == ENOENT || failure.errnum == ENOTDIR; }

// One component below dirfd as a folder handle, refusing a link: 0 or errno.
int OpenSubfolder(int dirfd, const std::string& name, FileDescriptor& out) {
  // O_PATH asks for no read permission on the folder itself, so a folder that may be searched but
  // not listed can still be passed through.
  const int fd = ::openat(dirfd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    out.Reset(fd);
    return 0;
  }
  // Saved first, because the fstatat below may overwrite errno.
  const int error = errno;
  struct stat info {};
  // O_PATH | O_NOFOLLOW answers ENOTDIR for a link: tell the two apart.
  if (error == ENOTDIR && ::fstatat(dirfd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    return ELOOP;
  }
  return error;
}

// "a/b" gives "a" and "b": after "b" start is 4, past the size of 3, and the loop ends. An empty
// string would give one empty component, so callers pass a normalized, non-empty name.
std::vector<std::string> SplitComponents(const std::string& relative) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t slash = relative.find('/', start);
    const std::size_t end = slash == std::string::npos ? relative.size() : slash;
    parts.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A folder below the root, none of its components a link: 0 or errno.
int OpenFolderBeneath(int rootfd, const std::string& relative, FileDescriptor& out) {
  if (!g_forceWalk.load() && KernelHasOpenat2()) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
      fd = ::syscall(SYS_openat2, rootfd, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);  // a concurrent rename elsewhere
    if (fd < 0) return errno;
    out.Reset(static_cast<int>(fd));
    return 0;
  }
  FileDescriptor current;
  int dirfd = rootfd;
  // Each level is opened relative to the handle of the level above, so renaming a folder already
  // passed cannot redirect the walk. On an error out stays untouched.
  for (const std::string& name : SplitComponents(relative)) {
    FileDescriptor next;
    if (const int error = OpenSubfolder(dirfd, name, next)) return error;
    current = std::move(next);
    // dirfd is a bare number borrowed from current, so it has to be taken again after each move.
    dirfd = current.get();
  }
  out = std::move(current);
  return 0;
}

// The folder that holds the last component of a name, and that component.
struct Location {
  // Kept open as long as the Location, because folder() hands out this handle when the name has a
  // single component.
  FileDescriptor root;
  FileDescriptor parent;  // invalid when the folder is the root itself
  std::string name;
  String display;  // root/relative for messages

  int folder() const { return parent.valid() ? parent.get() : root.get(); }
};

std::string CheckedName(const String& root, const String& relative, SYS_FILE_OPERATION operation) {
  String normalized;
  // A refused name raises at once instead of becoming a Failure, so even QueryBeneath throws for
  // it rather than answering false.
  if (!NormalizeRelativePath(relative, normalized)) {
    ZM_THROW_SYSFO(win32::ERROR_INVALID_PARAMETER, operation, JoinPath(root, relative), String());
  }
  return normalized.ToUtf8();
}

// Fills location; a failure is returned, not raised, so callers can treat a
// missing path as they need.
Failure Locate(const String& root, const String& relative, SYS_FILE_OPERATION operation, Location& location) {
  const std::string name = CheckedName(root, relative, operation);
  // Set before the first step that can return a Failure, since callers use it as the path of the
  // exception.
  location.display = JoinPath(root, relative);
  const std::string rootPath = root.ToUtf8();
  // An empty root means the current directory. O_NOFOLLOW is left out because the root itself may
  // be a link.
  const int rootfd = ::open(rootPath.empty() ? "." : rootPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (rootfd < 0) return Failure{errno, true};
  location.root.Reset(rootfd);
  // "data/maps/a.txt" opens "data/maps" as parent and keeps "a.txt" as name; plain "a.txt" leaves
  // parent invalid and folder() answers with the root.
  const std::size_t slash = name.find_last_of('/');
  location.name = slash == std::string::npos ? name : name.substr(slash + 1);
  if (slash != std::string::npos) {
    if (const int error = OpenFolderBeneath(rootfd, name.substr(0, slash), location.parent)) return Failure{error, true};
  }
  return Failure{};
}

[[noreturn]] void Raise(const Failure& failure, SYS_FILE_OPERATION operation, const String& path,
                        const String& secondPath = String()) {
  ZM_THROW_SYSFO(ErrorOf(failure), operation, path, secondPath);
}

// Locate, then lstat of the last component.
Failure LocateEntry(const String& root, const String& relative, SYS_FILE_OPERATION operation, Location& location,
                    struct stat& info) {
  Failure failure = Locate(root, relative, operation, location);
  // info is filled only when the returned errnum is 0; callers must check that before they use it.
  if (!failure.errnum && ::fstatat(location.folder(), location.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    failure = Failure{errno, false};
  }
  return failure;
}

Location LocateOrRaise(const String& root, const String& relative, SYS_FILE_OPERATION operation) {
  Location location;
  const Failure failure = Locate(root, relative, operation, location);
  if (failure.errnum) Raise(failure, operation, location.display);
  return location;
}

// fchmod for a handle opened with O_PATH too: through its /proc entry, which
// names the very folder we hold, not a path that could have changed.
int ChangeMode(int fd, mode_t mode) {
  if (::fchmod(fd, mode) == 0) return 0;
  // EBADF is the answer for an O_PATH handle and leads to the detour below; any other error is
  // final.
  if (errno != EBADF) return errno;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::chmod(self.c_str(), mode) == 0 ? 0 : errno;
}

// The owner may change what the folder holds, when the folder is ours.
int AllowChangesIn(int folderfd) {
  struct stat info {};
  if (::fstat(folderfd, &info) != 0) return errno;
  // Only the owner or a privileged process may change the mode. For a folder of someone else this
  // is no error: group or other rights may still allow the change, and the later unlinkat or
  // renameat decides.
  if (info.st_uid != ::geteuid()) return 0;
  // 0555 becomes 0755. The mask drops the file type but keeps the setuid, setgid and sticky bits.
  const mode_t wanted = (info.st_mode | S_IWUSR | S_IXUSR) & 07777;
  return (info.st_mode & 07777) == wanted ? 0 : ChangeMode(folderfd, wanted);
}

// Clears the read-only marks of an entry that is not a link: 0 or errno.
int ClearMarks(const Location& location, const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return 0;
  // A file of mode 0444 becomes 0644, a folder of mode 0555 becomes 0755.
  const mode_t wanted = (info.st_mode | (S_ISDIR(info.st_mode) ? S_IRWXU : S_IWUSR)) & 07777;
  // Without this shortcut an entry of another owner that needs no change would fail on the chmod.
  if ((info.st_mode & 07777) == wanted) return 0;
  return ::fchmodat(location.folder(), location.name.c_str(), wanted, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// A regular file only: a FIFO must not block the open, a device is not ours.
int RequireRegularFile(int fd) {
  // Asks the open handle, not the name, so the entry checked is the one the caller goes on to use.
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EACCES;
  // O_NONBLOCK was wanted for the open alone; the caller gets a descriptor in normal blocking
  // mode.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

}  // namespace

void UseComponentWalkForTesting(bool walk) { g_forceWalk.store(walk); }

bool QueryBeneath(const String& root, const String& relative, BeneathEntry* entry) {
  Location location;
  struct stat info {};
  const Failure failure = LocateEntry(root, relative, SFO_SCAN_FOLDER, location, info);
  // Only a missing entry is an answer. A link in the middle of the name, or a folder that may not
  // be searched, raises below.
  if (IsMissing(failure)) return false;
  if (failure.errnum) Raise(failure, SFO_SCAN_FOLDER, location.display);
  if (entry) {
    entry->kind = S_ISREG(info.st_mode)   ? BeneathKind::File
                  : S_ISDIR(info.st_mode) ? BeneathKind::Folder
                  : S_ISLNK(info.st_mode) ? BeneathKind::Link
                                          : BeneathKind::Other;
    entry->size = static_cast<std::int64_t>(info.st_size);
    entry->modified = static_cast<std::int64_t>(info.st_mtime);
  }
  return true;
}

FileDescriptor OpenBeneathForReading(const String& root, const String& relative) {
  const Location location = LocateOrRaise(root, relative, SFO_READ_FILE);
  // With O_NOFOLLOW a link as the last component fails with ELOOP, which ErrorOf turns into
  // ERROR_CANT_RESOLVE_FILENAME.
  FileDescriptor file(
      ::openat(location.folder(), location.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) Raise(Failure{errno, false}, SFO_READ_FILE, location.display);
  if (const int error = RequireRegularFile(file.get())) Raise(Failure{error, false}, SFO_READ_FILE, location.display);
  return file;
}

FileDescriptor OpenBeneathForWriting(const String& root, const String& relative, BeneathWrite mode) {
  const Location location = LocateOrRaise(root, relative, SFO_COPY_FILE);
  const int flags = O_RDWR | O_NONBLOCK | O_CLOEXEC | (mode == BeneathWrite::Truncate ? O_TRUNC : 0);
  FileDescriptor file(platform::OpenForWritingReplacingLink(location.folder(), location.name.c_str(), flags, 0666));
  if (!file.valid()) Raise(Failure{errno, false}, SFO_COPY_FILE, location.display);
  if (const int error = RequireRegularFile(file.get())) Raise(Failure{error, false}, SFO_COPY_FILE, location.display);
  return file;
}

// Goes down one level at a time, making and then opening each. For "a/b/c" with "a" present, the
// EEXIST for "a" is passed over and "b" and "c" are made. The root itself must exist, and levels
// made before a failure stay.
void CreateFoldersBeneath(const String& root, const String& relative) {
  const std::string name = CheckedName(root, relative, SFO_CREATE_FOLDER);
  const std::string rootPath = root.ToUtf8();
  FileDescriptor current(::open(rootPath.empty() ? "." : rootPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) Raise(Failure{errno, true}, SFO_CREATE_FOLDER, root);
  std::string done;
  for (const std::string& level : SplitComponents(name)) {
    done += done.empty() ? level : "/" + level;
    const String levelPath = JoinPath(root, String(done.c_str()));
    // EEXIST does not say what is there. OpenSubfolder finds out: a folder is entered, a link
    // gives ELOOP, and another kind of entry gives ENOTDIR.
    if (::mkdirat(current.get(), level.c_str(), 0777) != 0 && errno != EEXIST) {
      Raise(Failure{errno, false}, SFO_CREATE_FOLDER, levelPath);
    }
    FileDescriptor next;
    int error = OpenSubfolder(current.get(), level, next);
    if (error == ENOTDIR) ZM_THROW_SYSFO(win32::ERROR_ALREADY_EXISTS, SFO_CREATE_FOLDER, levelPath, String());
    if (error) Raise(Failure{error, false}, SFO_CREATE_FOLDER, levelPath);
    current = std::move(next);
  }
}

bool DeleteBeneath(const String& root, const String& relative) {
  Location location;
  struct stat info {};
  const Failure failure = LocateEntry(root, relative, SFO_DELETE_FILE, location, info);
  if (IsMissing(failure)) return false;
  // info holds nothing useful after a failed lookup, so such a failure is reported as
  // SFO_DELETE_FILE.
  const bool folder = !failure.errnum && S_ISDIR(info.st_mode);
  const SYS_FILE_OPERATION operation = folder ? SFO_DELETE_FOLDER : SFO_DELETE_FILE;
  if (failure.errnum) Raise(failure, operation, location.display);
  // Modes are changed only once the entry is known to exist; the second call runs only if the
  // first returned 0.
  if (int error = ClearMarks(location, info); error || (error = AllowChangesIn(location.folder()))) {
    Raise(Failure{error, false}, operation, location.display);
  }
  // Without AT_REMOVEDIR unlinkat refuses a folder; with it, a folder that still holds something
  // fails and raises.
  if (::unlinkat(location.folder(), location.name.c_str(), folder ? AT_REMOVEDIR : 0) != 0) {
    if (errno == ENOENT) return false;  // gone meanwhile
    Raise(Failure{errno, false}, operation, location.display);
  }
  return true;
}

void RenameBeneath(const String& root, const String& from, const String& to) {
  Location source;
  Location target;
  // Joined up front, because target.display is still empty when the source lookup fails.
  const String sourceDisplay = JoinPath(root, from);
  const String targetDisplay = JoinPath(root, to);
  struct stat info {};
  Failure failure = LocateEntry(root, from, SFO_RENAME_FILE, source, info);
  // From here each step runs only if the ones before succeeded. Both places are found before a
  // mode is changed, so a missing target folder leaves the permissions as they were.
  if (!failure.errnum) failure = Locate(root, to, SFO_RENAME_FILE, target);
  if (!failure.errnum) failure.errnum = ClearMarks(source, info);
  if (!failure.errnum) failure.errnum = AllowChangesIn(source.folder());
  if (!failure.errnum) failure.errnum = AllowChangesIn(target.folder());
  if (!failure.errnum &&
      ::renameat(source.folder(), source.name.c_str(), target.folder(), target.name.c_str()) != 0) {
    failure = Failure{errno, false};
  }
  if (failure.errnum) Raise(failure, SFO_RENAME_FILE, sourceDisplay, targetDisplay);
}

}  // namespace zm::utils
