#pragma once
// One writer per folder, wherever the writers come from (another session,
// another user, a process without the session's runtime folder): an
// advisory lock (flock) on a lock file beneath the folder, reached through
// the no-links helper (BeneathRoot.h). The kernel drops the lock when its
// holder ends, and no program the holder starts inherits it.

#include "Base/Text/String.h"
#include "Platform/Files/FileDescriptor.h"

namespace zm::utils {

// The game folder's lock file, relative to the game folder; the update
// data's clean-up leaves it where it is.
constexpr wchar_t kGameFolderLockFile[] = L"UpdatesData/launcher.lock";

class FolderWriterLock {
 public:
  enum class Outcome {
    kTaken,
    // Another writer holds it; only when not waiting.
    kHeldElsewhere,
    // No lock: the folder is one this process cannot write, or the lock
    // file cannot be made, opened or locked there. The caller goes on
    // unguarded.
    kNone,
  };

  FolderWriterLock() = default;
  FolderWriterLock(const FolderWriterLock&) = delete;
  FolderWriterLock& operator=(const FolderWriterLock&) = delete;

  // Takes the lock on root/relative, making the file and its folders when
  // missing (an existing file of another user is locked through a reading
  // descriptor). wait: until the holder lets go; otherwise at once. why:
  // the reason of kNone.
  Outcome Take(const String& root, const String& relative, bool wait, String* why = nullptr);
  // Releasing a lock not held does nothing.
  void Release() { file_.Reset(); }
  bool IsHeld() const { return file_.valid(); }

 private:
  platform::FileDescriptor file_;
};

}  // namespace zm::utils
