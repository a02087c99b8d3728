/*
 * Carries out folder creation, scanning, renaming, deletion, copying and moving with direct system
 * calls; paths become native on entry and wide again for callbacks and exceptions. SysCopyFile,
 * SysMoveFile and SysDeleteFile look the path up first, then send folders to TransferTree or
 * DeleteTree and handle single files themselves. The copy helpers return 0 or an errno, which
 * their callers turn into an exception, while a false from the tree functions means that the
 * callback asked to stop and is passed straight up. A tree move transfers the entries first and
 * deletes the source folder last.
 */
#include "Base/Files/FileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Base/Files/DirectoryEntry.h"
#include "Base/Files/IoBuffer.h"
#include "Base/Log/Log.h"
#include "Base/Files/NativePath.h"
#include "Base/Files/StageInterruption.h"
#include "Platform/Time/Clock.h"
#include "Platform/Files/NoFollowWrite.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {
namespace {

// When all five tries fail, the wait after each of them adds up to at least 5 * 100 = 500 ms
// before SysMoveFile falls back to copying.
constexpr int kMoveAttempts = 5;
constexpr std::uint32_t kMoveRetryWaitMs = 100;
// Progress of a copy is reported per chunk.
constexpr std::size_t kCopyChunk = 1 << 20;
// What the kernel is asked to copy at once when nobody watches.
constexpr std::size_t kKernelCopyStep = std::size_t{1} << 30;

using Entry = DirectoryEntry;

// Takes the errno by value, so the caller's value is fixed before the path conversions here can
// overwrite errno. It never returns, which is why callers need no return after it.
[[noreturn]] void Raise(int errnum, SYS_FILE_OPERATION operation, const std::string& path,
                        const std::string& secondPath = std::string()) {
  ZM_THROW_SYSFO(platform::SystemError::FromErrno(errnum), operation, FromNativePath(path), FromNativePath(secondPath));
}

// For failures that already have a Windows code: one chosen by hand, or one from CodeOf, which
// treats a stopped copy specially.
[[noreturn]] void RaiseCode(std::uint32_t code, SYS_FILE_OPERATION operation, const std::string& path,
                            const std::string& secondPath = std::string()) {
  ZM_THROW_SYSFO(code, operation, FromNativePath(path), FromNativePath(secondPath));
}

// Without a callback the answer is always to go on, and no path is converted. The strings behind
// the two pointers live only until the callback returns, so a callback that wants to keep a path
// has to copy it.
bool Report(SysFileOperationCallback callback, void* user, SYS_FILE_OPERATION operation, const std::string& path,
            const std::string* secondPath = nullptr) {
  if (!callback) return true;
  const String first = FromNativePath(path);
  const String second = secondPath ? FromNativePath(*secondPath) : String();
  return callback(user, operation, first.c_str(), secondPath ? second.c_str() : nullptr, false, 0, 0);
}

// Only SysMoveFile fills one of these, which is why ReportBytes can name SFO_MOVE_FILE as the
// operation. All other copies pass a null pointer and report no bytes.
struct CopyProgress {
  SysFileOperationCallback callback = nullptr;
  void* user = nullptr;
  std::string source;
  std::string target;
};

// Byte progress of a copy; false when the callback stops it.
bool ReportBytes(const CopyProgress* progress, std::int64_t total, std::int64_t done) {
  if (!progress || !progress->callback) return true;
  const String first = FromNativePath(progress->source);
  const String second = FromNativePath(progress->target);
  return progress->callback(progress->user, SFO_MOVE_FILE, first.c_str(), second.c_str(), true, total, done);
}

// The kernel cannot copy between these two files; nothing has been copied.
bool CopyRangeUnsupported(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
}

// Copies from the files' current positions to the end of in; 0 or errno.
// The kernel copies where the file systems allow (no bytes pass through
// us), else the bytes go through the thread's buffer.
int CopyContents(int in, int out, std::int64_t size, const CopyProgress* progress) {
  // A watched copy goes in steps of 1 MiB so that the callback is asked often enough to stop it;
  // an unwatched one asks the kernel for up to 1 GiB at a time.
  const bool reporting = progress && progress->callback;
  std::int64_t done = 0;
  while (true) {
    // Null offsets make the kernel use and advance the descriptors' own positions, so each round
    // continues where the last one ended.
    const ssize_t put = ::copy_file_range(in, nullptr, out, nullptr, reporting ? kCopyChunk : kKernelCopyStep, 0);
    if (put < 0) {
      if (errno == EINTR) continue;
      // Falling back to reading is right only while nothing has been copied; after the first bytes
      // the same error numbers count as real failures.
      if (done == 0 && CopyRangeUnsupported(errno)) break;
      return errno;
    }
    // Nothing at all comes from an empty file, or from one whose size the
    // kernel does not know: reading tells which.
    if (put == 0 && done == 0) break;
    // Zero after some progress is the end of the file, for instance when it became shorter during
    // the copy.
    if (put == 0) return 0;
    done += put;
    if (!ReportBytes(progress, size, done)) return ECANCELED;
    // The size the file had when the copy began is there: asking for more
    // would only be told "the end" again.
    if (size > 0 && done >= size) return 0;
  }
  IoBufferLease buffer(IoBufferSizeFor(static_cast<std::uint64_t>(size), kCopyChunk));
  while (true) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    // A write may take fewer bytes than offered. With 1000 bytes read and 600 taken, the next
    // round offers the remaining 400 from offset 600.
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      // A write of zero bytes sets no errno and would keep this loop running forever, so it is
      // turned into EIO.
      if (put <= 0) return put < 0 ? errno : EIO;
      written += put;
    }
    done += got;
    if (!ReportBytes(progress, size, done)) return ECANCELED;
  }
}

// Copies one file or link; 0 or the errno of the failure (ECANCELED when the
// progress callback stopped it), after which the target is removed.
int CopyOne(const std::string& source, const std::string& target, const CopyProgress* progress) {
  struct stat info {};
  if (::lstat(source.c_str(), &info) != 0) return errno;
  if (S_ISLNK(info.st_mode)) {
    std::vector<char> link(static_cast<std::size_t>(info.st_size) + 1);
    const ssize_t length = ::readlink(source.c_str(), link.data(), link.size());
    if (length < 0) return errno;
    link[static_cast<std::size_t>(length)] = '\0';
    // symlink refuses a name that exists, so the old target has to go first; a target that was
    // never there is fine.
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) return errno;
    return ::symlink(link.data(), target.c_str()) == 0 ? 0 : errno;
  }
  // With O_NOFOLLOW the open fails if a link has taken the file's place since the lstat above,
  // instead of copying what that link points to.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  const int out =
      platform::OpenForWritingReplacingLink(AT_FDCWD, target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, info.st_mode & 07777);
  if (out < 0) {
    // Saved at once, because the close below may change errno.
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = CopyContents(in, out, static_cast<std::int64_t>(info.st_size), progress);
  ::close(in);
  // Some file systems report a failed write only at close, so its result counts too, but it must
  // not hide an earlier error.
  if (::close(out) != 0 && error == 0) error = errno;
  // No half file is left behind: what stands at the target is whole or gone.
  if (error) ::unlink(target.c_str());
  return error;
}

// rename, or across file systems a copy and a delete; 0 or errno.
int MoveOne(const std::string& source, const std::string& target, const CopyProgress* progress) {
  if (::rename(source.c_str(), target.c_str()) == 0) return 0;
  if (errno != EXDEV) return errno;
  if (const int error = CopyOne(source, target, progress)) return error;
  // The source goes only after a complete copy. If it cannot be deleted, the error is returned and
  // both files remain.
  return ::unlink(source.c_str()) == 0 ? 0 : errno;
}

// CopyContents uses ECANCELED for a stop by the callback, so that value gets the code for an
// aborted request instead of the general translation.
std::uint32_t CodeOf(int errnum) {
  return errnum == ECANCELED ? win32::ERROR_REQUEST_ABORTED : platform::Win32FromErrno(errnum);
}

// Creates the folder that is to hold the target file. A bare name without a separator needs none,
// and false means the callback stopped the creation.
bool CreateFolderPartOf(const std::string& target, SysFileOperationCallback callback, void* user) {
  if (target.find_first_of("/\\") == std::string::npos) return true;
  const std::string folder = FolderPart(target);
  if (folder.empty()) return true;  // a file in the root folder
  return SysCreateComplexFolder(FromNativePath(folder).c_str(), callback, user);
}

// Works from the bottom up, because rmdir accepts only an empty folder. Every report follows the
// deletion it describes, so a stop leaves that entry already gone. An entry that cannot be deleted
// raises SFO_DELETE_FOLDER, although its success is reported as SFO_DELETE_FILE.
bool DeleteTree(const std::string& path, SysFileOperationCallback callback, void* user) {
  std::vector<Entry> entries;
  // A failed listing is not raised here: rmdir below raises for a missing or non-empty folder,
  // while an empty folder that merely cannot be read is still removed.
  if (ListFolder(path, entries)) {
    std::vector<std::string> folders;
    for (const Entry& entry : entries) {
      if (!ClearEntryAttributes(entry)) Raise(errno, SFO_DELETE_FOLDER, entry.path);
      if (entry.isFolder) {
        folders.push_back(entry.path);
        continue;
      }
      if (::unlink(entry.path.c_str()) != 0) Raise(errno, SFO_DELETE_FOLDER, entry.path);
      if (!Report(callback, user, SFO_DELETE_FILE, entry.path)) return false;
    }
    for (const std::string& folder : folders) {
      if (!DeleteTree(folder, callback, user)) return false;
    }
  }
  AllowChangesInFolderOf(path);
  if (::rmdir(path.c_str()) != 0) Raise(errno, SFO_DELETE_FOLDER, path);
  return Report(callback, user, SFO_DELETE_FOLDER, path);
}

enum class TreeMode { Move, Copy };

// Recreates the source folder below the parent and transfers its entries one by one. A target
// folder that already exists is accepted, so the two trees are merged and files of the same name
// are replaced.
bool TransferTree(const std::string& source, const std::string& targetParent, TreeMode mode,
                  SysFileOperationCallback callback, void* user) {
  const SYS_FILE_OPERATION operation = mode == TreeMode::Move ? SFO_MOVE_FILE : SFO_COPY_FILE;
  std::vector<Entry> entries;
  if (!ListFolder(source, entries)) {
    // Taken before the call, since building the path string among the arguments could change
    // errno.
    const int error = errno;
    Raise(error, operation, source, targetParent + "/");
  }
  // Moving /x/A into /b gives /b/A. The root is replaced by an empty string, as /A would otherwise
  // become //A.
  const std::string target = (targetParent == "/" ? "" : targetParent) + "/" + NamePart(source);
  if (!SysCreateComplexFolder(FromNativePath(target).c_str(), callback, user)) return false;
  for (const Entry& entry : entries) {
    if (entry.isFolder) {
      if (!TransferTree(entry.path, target, mode, callback, user)) return false;
      continue;
    }
    const std::string destination = target + "/" + NamePart(entry.path);
    if (mode == TreeMode::Move) {
      if (!ClearEntryAttributes(entry)) Raise(errno, operation, entry.path, destination);
      if (const int error = MoveOne(entry.path, destination, nullptr)) RaiseCode(CodeOf(error), operation, entry.path, destination);
    } else if (const int error = CopyOne(entry.path, destination, nullptr)) {
      RaiseCode(CodeOf(error), operation, entry.path, destination);
    }
    if (!Report(callback, user, operation, entry.path, &destination)) return false;
  }
  // Nested calls have removed their own source folders by now, so normally only this emptied
  // folder is left to delete.
  return mode == TreeMode::Move ? DeleteTree(source, callback, user) : true;
}

}  // namespace

// Tries the full path first and cuts off one level after each failure, then creates the missing
// levels downwards. An error such as a denied permission also leads upwards, and is raised when
// the walk down meets it again.
bool SysCreateComplexFolder(const wchar_t* path, SysFileOperationCallback callback, void* user) {
  const std::string full = ToNativePath(path);
  if (full.empty()) Raise(ENOENT, SFO_CREATE_FOLDER, full);
  std::string working = full;
  // Walk up until a level exists or can be made.
  while (true) {
    if (working == "/") break;
    if (::mkdir(working.c_str(), 0777) == 0) {
      if (!Report(callback, user, SFO_CREATE_FOLDER, working)) return false;
      break;
    }
    const int error = errno;
    if (error == EEXIST) {
      struct stat info {};
      // An existing ancestor may be a link to a folder: follow it here.
      if (::stat(working.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        // Something other than a folder holds the name, so no level below it could be made.
        RaiseCode(win32::ERROR_ALREADY_EXISTS, SFO_CREATE_FOLDER, working);
      }
      break;
    }
    // Raised before any parent is made, because the walk down would fail at this level anyway.
    if (error == ENAMETOOLONG) Raise(error, SFO_CREATE_FOLDER, working);
    const std::size_t cut = working.find_last_of('/');
    // Nothing left to cut: this level can neither be made nor found.
    if (cut == std::string::npos) Raise(error, SFO_CREATE_FOLDER, working);
    working.erase(cut);
    if (working.empty()) break;  // reached the root folder
  }
  // Walk down and make every missing level.
  std::size_t position = working == "/" ? 0 : working.size();
  // For /a/b/c with only /a present, the walk up makes /a/b and stops at position 4; the next
  // slash search finds none, so the level is the whole path /a/b/c.
  while (position < full.size()) {
    std::size_t next = full.find('/', position + 1);
    if (next == std::string::npos) next = full.size();
    const std::string level = full.substr(0, next);
    position = next;
    if (level == working || level.empty()) continue;
    if (::mkdir(level.c_str(), 0777) != 0) {
      const int error = errno;
      struct stat info {};
      // Made meanwhile by someone else: fine.
      if (error == EEXIST && ::stat(level.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
      Raise(error, SFO_CREATE_FOLDER, level);
    }
    if (!Report(callback, user, SFO_CREATE_FOLDER, level)) return false;
  }
  return true;
}

bool SysScanFolder(const wchar_t* path, SysFileOperationCallback callback, void* user) {
  const std::string root = ToNativePath(path);
  Entry entry;
  if (!FindEntry(root, entry)) Raise(errno, SFO_SCAN_FOLDER, root);
  if (!Report(callback, user, SFO_SCAN_FOLDER, root)) return false;
  if (!entry.isFolder) return true;
  std::vector<Entry> entries;
  if (!ListFolder(root, entries)) Raise(errno, SFO_SCAN_FOLDER, root);
  for (const Entry& child : entries) {
    // A child folder is not reported here, because the nested call reports it as its own root;
    // doing both would report it twice.
    if (child.isFolder) {
      if (!SysScanFolder(FromNativePath(child.path).c_str(), callback, user)) return false;
    } else if (!Report(callback, user, SFO_SCAN_FOLDER, child.path)) {
      return false;
    }
  }
  return true;
}

bool SysRenameFile(const wchar_t* source, const wchar_t* target, SysFileOperationCallback callback, void* user) {
  const std::string from = ToNativePath(source);
  const std::string to = ToNativePath(target);
  Entry entry;
  if (!FindEntry(from, entry)) Raise(errno, SFO_RENAME_FILE, from, to);
  // Checked after the lookup, so a missing source is raised as missing even when the folders
  // differ too.
  if (FolderPart(from) != FolderPart(to)) ZM_THROW_SYS(win32::ERROR_INVALID_PARAMETER);
  if (!ClearEntryAttributes(entry)) Raise(errno, SFO_RENAME_FILE, from, to);
  // An existing file with the new name is replaced silently.
  if (::rename(from.c_str(), to.c_str()) != 0) Raise(errno, SFO_RENAME_FILE, from, to);
  return Report(callback, user, SFO_RENAME_FILE, from, &to);
}

// Unlike SysDeleteFile, this raises for a missing folder, because the rmdir in DeleteTree fails.
bool SysDeleteComplexFolder(const wchar_t* path, SysFileOperationCallback callback, void* user) {
  return DeleteTree(ToNativePath(path), callback, user);
}

bool SysDeleteFile(const wchar_t* path, SysFileOperationCallback callback, void* user) {
  const std::string target = ToNativePath(path);
  Entry entry;
  if (!FindEntry(target, entry)) return true;
  if (entry.isFolder) return DeleteTree(target, callback, user);
  if (!ClearEntryAttributes(entry)) ZM_THROW_SYS(platform::SystemError::FromErrno(errno));
  if (::unlink(target.c_str()) != 0) Raise(errno, SFO_DELETE_FILE, target);
  return Report(callback, user, SFO_DELETE_FILE, target);
}

bool SysMoveComplexFolder(const wchar_t* source, const wchar_t* targetParent, SysFileOperationCallback callback,
                          void* user) {
  return TransferTree(ToNativePath(source), ToNativePath(targetParent), TreeMode::Move, callback, user);
}

bool SysCopyComplexFolder(const wchar_t* source, const wchar_t* targetParent, SysFileOperationCallback callback,
                          void* user) {
  return TransferTree(ToNativePath(source), ToNativePath(targetParent), TreeMode::Copy, callback, user);
}

bool SysCopyFile(const wchar_t* source, const wchar_t* target, SysFileOperationCallback callback, void* user) {
  const std::string from = ToNativePath(source);
  const std::string to = ToNativePath(target);
  Entry entry;
  if (!FindEntry(from, entry)) Raise(errno, SFO_COPY_FILE, from, to);
  // For a folder the target is the parent, not the new name: /x/A copied to /b becomes /b/A,
  // whereas a file lands at exactly the given path.
  if (entry.isFolder) return TransferTree(from, to, TreeMode::Copy, callback, user);
  if (!CreateFolderPartOf(to, callback, user)) return false;
  if (const int error = CopyOne(from, to, nullptr)) RaiseCode(CodeOf(error), SFO_COPY_FILE, from, to);
  return Report(callback, user, SFO_COPY_FILE, from, &to);
}

bool SysMoveFile(const wchar_t* source, const wchar_t* target, SysFileOperationCallback callback, void* user) {
  const std::string from = ToNativePath(source);
  const std::string to = ToNativePath(target);
  Entry entry;
  if (!FindEntry(from, entry)) Raise(errno, SFO_MOVE_FILE, from, to);
  if (entry.isFolder) return TransferTree(from, to, TreeMode::Move, callback, user);
  if (!CreateFolderPartOf(to, callback, user)) return false;
  if (!ClearEntryAttributes(entry)) Raise(errno, SFO_MOVE_FILE, from, to);

  // Byte reports come only from a real copy; a move that succeeds by rename gives just the final
  // report.
  const CopyProgress progress{callback, user, from, to};
  for (int attempt = 1; attempt <= kMoveAttempts; ++attempt) {
    if (MoveOne(from, to, &progress) == 0) return Report(callback, user, SFO_MOVE_FILE, from, &to);
    platform::SleepMs(kMoveRetryWaitMs);
    NotifyStageInterrupted();
  }
  WriteLog(LOG_WARNING, String::Format(L"Failed to move file %s to %s, attempting to copy", source, target));
  // Copying can still work where renaming was refused, for any reason and not only across file
  // systems. From here on a failure is raised instead of retried.
  if (const int error = CopyOne(from, to, &progress)) RaiseCode(CodeOf(error), SFO_MOVE_FILE, from, to);
  // The copy stands; a source that cannot go away means the move did not happen.
  if (::unlink(from.c_str()) != 0) Raise(errno, SFO_MOVE_FILE, from, to);
  return true;
}

}  // namespace zm::utils
