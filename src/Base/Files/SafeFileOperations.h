#pragma once
// The file operations the system really uses: the raw operations wrapped in
// retry loops (6 attempts one second apart, each retry logged and reported
// to the statistics as an interrupted stage), deletion by first renaming to
// a unique ".killme" name, and whole-tree clean-ups.

#include "Base/Files/FileOperations.h"
#include "Base/Text/String.h"

namespace zm::utils {

// The shape of SysCopyFile, SysRenameFile and SysMoveFile.
using TwoPathOperation = bool (*)(const wchar_t* source, const wchar_t* target, SysFileOperationCallback callback,
                                  void* user);

void CreateDirectorySafe(const wchar_t* path);
// Removes an empty folder.
void KillDirectorySafe(const wchar_t* path);
// Renames the file (or folder tree) to a ".killme" name, then deletes it. A
// missing file is no error; one that cannot be deleted is left under its
// kill name and the last failure is raised.
void KillFileSafe(const wchar_t* path);
// A folder (which must be empty) or a file; nothing when missing.
void DeletePathSafe(const wchar_t* path);
// DeletePathSafe for a name from outside (a service file's entry): root/
// relative reached through the no-links helper (BeneathRoot.h), so a link on
// the way is refused and a link at the end is deleted, never its target.
void DeletePathBeneathSafe(const String& root, const String& relative);

// Deletes what the folder holds, and the folder itself unless keepRoot.
bool CleanupComplexFolderSafe(const wchar_t* path, SysFileOperationCallback callback, void* user, bool keepRoot);
bool CleanupFolderContentsSafe(const wchar_t* path, SysFileOperationCallback callback = nullptr,
                               void* user = nullptr);

// Up to 6 attempts of the operation; a missing source (error 2) and the 6th
// failure are raised unchanged.
bool FileOpRetry(const wchar_t* source, const wchar_t* target, TwoPathOperation operation, const wchar_t* logPrefix);
bool CopyFileSafe(const wchar_t* source, const wchar_t* target);
bool RenameFileSafe(const wchar_t* source, const wchar_t* target);
bool MoveFileSafe(const wchar_t* source, const wchar_t* target);
// MoveBeneath (MoveBeneath.h) with the retries of MoveFileSafe: for names
// from outside, neither end is reached through a symbolic link.
void MoveBeneathSafe(const String& fromRoot, const String& fromRelative, const String& toRoot,
                     const String& toRelative);

// Renames the configuration file onto itself (clearing a read-only mark),
// each attempt under the configuration lock; a final system failure, a
// missing file included, is swallowed.
void RenameConfigFileInPlace(const wchar_t* path);

// <working folder>/UpdatesData/temp/<file name of path><unique temp suffix>.
String MakeTempFilePath(const String& path);

// The raw operations the wrappers call; tests replace them to make a step
// fail on cue.
struct RawFileOperations {
  TwoPathOperation rename = SysRenameFile;
  TwoPathOperation move = SysMoveFile;
  TwoPathOperation copy = SysCopyFile;
  bool (*deleteFile)(const wchar_t* path, SysFileOperationCallback callback, void* user) = SysDeleteFile;
  bool (*createFolder)(const wchar_t* path, SysFileOperationCallback callback, void* user) = SysCreateComplexFolder;
  // Removes an empty folder: 0 or errno.
  int (*removeFolder)(const char* path) = nullptr;
};

// nullptr restores the real operations.
void SetRawFileOperationsForTesting(const RawFileOperations* operations);

}  // namespace zm::utils
