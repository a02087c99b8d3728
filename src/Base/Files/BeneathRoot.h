#pragma once
// The one way to reach a file under a root folder (the game folder) from a
// relative name that came from outside: an update answer, an archive entry,
// a file list, a service file. The name is lexically safe once it passed
// NormalizeRelativePath, but the file system can still redirect it through
// a symbolic link; these functions never traverse one, neither in the middle
// of the name nor at its end, so nothing they do lands outside the root.
//
// Common rules:
// - root is a full path of ours and is reached as given (it may itself be a
//   link). relative is a name accepted by NormalizeRelativePath; a name it
//   refuses is refused here too (error 87).
// - A link met inside the name is refused with ERROR_CANT_RESOLVE_FILENAME
//   (1921). A link as the last component is handled by each function as it
//   says: it is queried, deleted or renamed as the link itself, replaced by a
//   write, and refused by a read.
// - Failures raise SysFOException with the Windows error mapped from errno
//   (a missing folder on the way gives ERROR_PATH_NOT_FOUND), the operation
//   named below and root/relative as its path.
// - Where an entry is deleted or renamed, its read-only marks are cleared
//   first, and its folder is made writable for the owner when we own it
//   (on this platform a delete or rename needs the folder's write access).

#include <cstdint>

#include "Base/Errors/SysFOException.h"
#include "Base/Text/String.h"
#include "Platform/Files/FileDescriptor.h"

namespace zm::utils {

enum class BeneathKind { File, Folder, Link, Other };

struct BeneathEntry {
  BeneathKind kind = BeneathKind::Other;
  std::int64_t size = 0;      // bytes of a file; the target text length of a link
  std::int64_t modified = 0;  // seconds since 1970-01-01 UTC
};

// lstat of root/relative: false when nothing is there (also when a folder
// on the way is missing or is a file). SFO_SCAN_FOLDER.
bool QueryBeneath(const String& root, const String& relative, BeneathEntry* entry = nullptr);

// An existing regular file opened for reading; a link, a folder or any other
// kind of entry is refused. SFO_READ_FILE.
platform::FileDescriptor OpenBeneathForReading(const String& root, const String& relative);

enum class BeneathWrite {
  Truncate,  // create, or empty an existing file
  Keep,      // create, or keep what an existing file holds (to resume or patch it)
};

// A regular file opened for reading and writing, created (mode 0666 less the
// umask) when missing. Its folder must exist (see CreateFoldersBeneath). A
// link in its place is removed and a new file made, so the write never
// reaches the link's target. SFO_COPY_FILE.
platform::FileDescriptor OpenBeneathForWriting(const String& root, const String& relative,
                                               BeneathWrite mode = BeneathWrite::Truncate);

// Creates every missing folder of root/relative; existing folders are fine,
// a file in the way raises ERROR_ALREADY_EXISTS (183). SFO_CREATE_FOLDER,
// with the level that failed as its path.
void CreateFoldersBeneath(const String& root, const String& relative);

// Deletes a file, a link (never its target) or an empty folder; false when
// nothing was there. SFO_DELETE_FILE, or SFO_DELETE_FOLDER for a folder.
bool DeleteBeneath(const String& root, const String& relative);

// Renames a file, link or folder to another name under the same root,
// replacing an existing file (or link) of the target name. The target's
// folder must exist. SFO_RENAME_FILE, with both joined paths.
void RenameBeneath(const String& root, const String& from, const String& to);

// Tests run the portable component walk that replaces openat2 on kernels
// without it; false goes back to openat2 where the kernel has it.
void UseComponentWalkForTesting(bool walk);

}  // namespace zm::utils
