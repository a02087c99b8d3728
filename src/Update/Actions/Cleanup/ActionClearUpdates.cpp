/*
 * Deletes old files from the update folders in two passes on the worker. The first scans the
 * folders, and QueueIfOld queues files that are past the age limit and not on the keep list; the
 * second deletes the queue from the front, with retries. The keep list is shared by the whole
 * process and guarded by its own lock, as KeepFile may be called from other threads while a worker
 * scans.
 */
#include "Update/Actions/Cleanup/ActionClearUpdates.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <set>

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Log/Log.h"
#include "Platform/Time/Clock.h"

namespace {

// Counts the first try too: 6 attempts are 1 try and 5 retries, with 5 waits of a second between
// them.
constexpr int kDeleteAttempts = 6;
constexpr std::uint32_t kRetryDelayMs = 1000;

// The names of the patch files the updates of this run prepared.
struct KeepList {
  std::mutex lock;
  std::set<zm::String> names;
};

KeepList& GetKeepList() {
  static KeepList* list = new KeepList();  // used by workers until the very end of the process
  return *list;
}

// Accepts both kinds of separator: /up/a.bin and up\a.bin both give a.bin, and a path without one
// is returned whole. Adding to the keep list and looking up in it both go through here, so that
// the names match.
zm::String FileNameOf(const zm::String& path) {
  const std::size_t separator = path.find_last_of(L"/\\");
  return separator == zm::String::npos ? path : path.substr(separator + 1);
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             zm::platform::GetClock().Now().time_since_epoch())
      .count();
}

// Drops what is below a millisecond: 2 s and 345678901 ns give 2345.
std::int64_t ToMs(const statx_timestamp& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// Both times are UTC; a regular file reached without a link is the only
// kind of entry that can be old. Anything that cannot be opened stays.
bool IsOld(const ClearFilesPath& path) {
  try {
    const zm::platform::FileDescriptor file = zm::utils::OpenBeneathForReading(path.root, path.relative);
    const std::optional<std::int64_t> created = ActionClearUpdates::GetCreationTimeMs(file.get());
    if (!created) return false;
    const std::int64_t now = NowMs();
    // The distance counts in both directions, so a file dated 8 days ahead (691200000 ms) is as
    // old as one dated 8 days back. The limit is 604800000 ms, and a file at exactly that distance
    // stays.
    const std::int64_t difference = now > *created ? now - *created : *created - now;
    return difference > ActionClearUpdates::kMaxAgeMs;
  } catch (const zm::Exception&) {
    return false;
  }
}

void QueueIfOld(void* user, const ClearFilesPath& path) {
  auto& [queue, work] = *static_cast<std::pair<std::deque<ClearFilesPath>*, ClearFilesWork*>*>(user);
  // The age test opens the file, so it runs before the lock is taken and does not hold up
  // KeepFile.
  if (!IsOld(path)) return;
  KeepList& keep = GetKeepList();
  std::lock_guard<std::mutex> guard(keep.lock);
  // The list is consulted here and not again before the deletion, so a name must be added before
  // the scan reaches its file. Only the last component counts: a kept name protects files of that
  // name in every subfolder.
  if (keep.names.count(FileNameOf(path.relative)) != 0) return;
  queue->push_back(path);
  work->AddQueued();
}

void LogError(const zm::Exception& error) {
  zm::utils::WriteLog(zm::utils::LOG_ERROR, zm::String::Format(L"%s: %s", error.What(), error.Message()));
}

}  // namespace

ActionClearUpdates::ActionClearUpdates(zm::String name) : ActionClearFiles(std::move(name), pvt_Work) {}

void ActionClearUpdates::KeepFile(const zm::String& path) {
  KeepList& keep = GetKeepList();
  std::lock_guard<std::mutex> guard(keep.lock);
  keep.names.insert(FileNameOf(path));
}

bool ActionClearUpdates::IsKept(const zm::String& path) {
  KeepList& keep = GetKeepList();
  std::lock_guard<std::mutex> guard(keep.lock);
  return keep.names.count(FileNameOf(path)) != 0;
}

std::optional<std::int64_t> ActionClearUpdates::GetCreationTimeMs(int fd) {
  struct statx status {};
  // The empty path with AT_EMPTY_PATH asks about the open descriptor itself, so a rename in
  // between cannot switch files. The call can succeed without a creation time; stx_mask tells
  // which times were really filled in.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &status) != 0) return std::nullopt;
  if (status.stx_mask & STATX_BTIME) return ToMs(status.stx_btime);
  if (status.stx_mask & STATX_MTIME) return ToMs(status.stx_mtime);
  return std::nullopt;
}

void ActionClearUpdates::pvt_Work(ClearFilesWork& work, const WorkerStop& stop) {
  std::deque<ClearFilesPath> queue;
  std::pair<std::deque<ClearFilesPath>*, ClearFilesWork*> visit{&queue, &work};
  for (const zm::String& folder : work.folders) {
    try {
      // The folder itself is reported too; the age test passes over folders.
      if (!Scan(folder, stop, work, QueueIfOld, &visit)) return;
    } catch (const zm::Exception& error) {
      // Nothing is deleted, not even what earlier folders queued.
      LogError(error);
      return;
    }
  }
  // The queue holds files only, so the order of deletion does not matter. path refers to the front
  // element and is valid until pop_front; a file given up after its last attempt does not keep the
  // next ones from being tried.
  for (; !queue.empty(); queue.pop_front()) {
    const ClearFilesPath& path = queue.front();
    for (int attempt = 1;; ++attempt) {
      if (IsStopped(stop)) return;
      try {
        if (zm::utils::DeleteBeneath(path.root, path.relative)) work.AddDone();
        zm::utils::WriteLog(zm::utils::LOG_INFO, zm::String::Format(L"clear updates: deleted file=\"%s\"", path.full));
        break;
      } catch (const zm::Exception& error) {
        if (attempt == kDeleteAttempts) {
          LogError(error);
          break;
        }
        zm::utils::WriteLog(
            zm::utils::LOG_INFO,
            zm::String::Format(
                L"clear updates: delete: file=\"%s\", what=\"%s\", msg=\"%s\" ... retrying in %d sec (retry %d of %d)",
                path.full, error.What(), error.Message(), 1, attempt, kDeleteAttempts - 1));
        zm::platform::SleepMs(kRetryDelayMs);
      }
    }
  }
}
