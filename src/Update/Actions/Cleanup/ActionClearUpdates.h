#pragma once
// Trims the update folder at the end of an update: deletes, in the folder
// and every folder below it, each file created more than 7 days from now
// whose name is not on the keep list. Folders and links stay. Deletions are
// retried 5 times one second apart.

#include <cstdint>
#include <optional>

#include "Base/Text/String.h"
#include "Update/Actions/Cleanup/ActionClearFiles.h"

class ActionClearUpdates : public ActionClearFiles {
 public:
  static constexpr std::int64_t kMaxAgeMs = 7LL * 24 * 60 * 60 * 1000;

  explicit ActionClearUpdates(zm::String name);

  // Keeps the file name (the last component of path) from every later
  // clean-up of this run. Any thread. Names compare exactly, case counts.
  static void KeepFile(const zm::String& path);
  static bool IsKept(const zm::String& path);

  // The creation time of an open file in milliseconds since 1970 (UTC);
  // the last modification where the file system records no creation time.
  static std::optional<std::int64_t> GetCreationTimeMs(int fd);

 private:
  static void pvt_Work(ClearFilesWork& work, const WorkerStop& stop);
};
