#pragma once
// The raw file and folder operations every other file handling rests on.
// Each reports its completed steps to an optional callback, which may stop
// it (the result is then false); a failed system call raises
// zm::utils::SysFOException with the Windows error code, the operation and
// the path(s). Nothing is undone after a failure or a stop, except that a
// file copy that fails removes its half-written target.
//
// Tree walks never follow symbolic links: a link is moved, copied or deleted
// as the link itself, and a copy onto a link replaces the link instead of
// writing to what it points to.

#include <cstdint>

#include "Base/Errors/SysFOException.h"

namespace zm::utils {

// Returns true to go on. secondPath is null for one-path steps; progress is
// true only in byte-progress reports of a single-file move (total and done
// are 0 otherwise).
using SysFileOperationCallback = bool (*)(void* user, SYS_FILE_OPERATION operation, const wchar_t* path,
                                          const wchar_t* secondPath, bool progress, std::int64_t total,
                                          std::int64_t done);

// Creates the folder and every missing parent; an existing folder is not
// reported.
bool SysCreateComplexFolder(const wchar_t* path, SysFileOperationCallback callback = nullptr, void* user = nullptr);

// Reports the path and, for a folder, every entry below it (pre-order).
bool SysScanFolder(const wchar_t* path, SysFileOperationCallback callback = nullptr, void* user = nullptr);

// Renames within one folder (the folder parts must be equal, else error 87).
bool SysRenameFile(const wchar_t* source, const wchar_t* target, SysFileOperationCallback callback = nullptr,
                   void* user = nullptr);

// Deletes a folder tree: files while listing, then the sub-folders, then the folder.
bool SysDeleteComplexFolder(const wchar_t* path, SysFileOperationCallback callback = nullptr, void* user = nullptr);

// Deletes a file, or a folder tree; a missing path is no error.
bool SysDeleteFile(const wchar_t* path, SysFileOperationCallback callback = nullptr, void* user = nullptr);

// Moves (copies) a folder tree into the target parent: A into B gives B/A.
bool SysMoveComplexFolder(const wchar_t* source, const wchar_t* targetParent,
                          SysFileOperationCallback callback = nullptr, void* user = nullptr);
bool SysCopyComplexFolder(const wchar_t* source, const wchar_t* targetParent,
                          SysFileOperationCallback callback = nullptr, void* user = nullptr);

// A file to the target path (its folder is created), or a folder tree into the target.
bool SysCopyFile(const wchar_t* source, const wchar_t* target, SysFileOperationCallback callback = nullptr,
                 void* user = nullptr);
bool SysMoveFile(const wchar_t* source, const wchar_t* target, SysFileOperationCallback callback = nullptr,
                 void* user = nullptr);

}  // namespace zm::utils
