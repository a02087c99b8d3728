#pragma once
// Watches launcher processes for the host and tells its window, once per
// process, when one ended and with which exit word (the launcher's
// termination code, from the exit-word channel; for a child of ours its
// 8-bit status when it left no word; 0 when it cannot be read). A worker
// thread waits on all tracked processes at once through process descriptors,
// so a process id taken by a new process after the end is never mistaken
// for the tracked one. The host's own children are reaped here.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/Text/String.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Messages/MessageTarget.h"

class ProcTracker {
 public:
  static constexpr wchar_t kFinishedMessageName[] = L"ZMLT_ON_TRACKED_PROC_FINISHED";

  struct ProcInfo {
    std::uint32_t pid = 0;
    // The game whose launcher this is.
    zm::String locUid;
    // The launcher's caller-mode switch: "-check_updates", "-background",
    // "-openports", empty, or "unknown".
    zm::String mode = L"unknown";
    // A process descriptor (pidfd) handed over with the record, or -1 for
    // the tracker to open one. In a posted record it is only for the log.
    int handle = -1;

    // "pid=<pid>; mode=<mode>; locUid=<uid>; handle=0x<hex>".
    zm::String ToString() const;
  };

  // A process descriptor of pid (close-on-exec), -1 with errno set when the
  // process is gone or cannot be watched.
  static int OpenProcess(std::uint32_t pid);

  // Posts ZMLT_ON_TRACKED_PROC_FINISHED to the window (none: nothing is
  // posted) with WPARAM the exit word and LPARAM a new ProcInfo* that the
  // receiver deletes.
  explicit ProcTracker(zm::platform::WindowRef window);
  // Stops the worker and closes every descriptor; posts nothing more.
  ~ProcTracker();
  ProcTracker(const ProcTracker&) = delete;
  ProcTracker& operator=(const ProcTracker&) = delete;

  // True when tracked now or already. The tracker owns the record's handle
  // from here on, whatever the answer. A process that already ended is
  // reported in the next pass with its real word.
  bool StartTracking(ProcInfo info);
  // Forgets the process without a report.
  void StopTracking(std::uint32_t pid);
  // Forgets every process of the game (exact uid).
  void StopTrackingApp(const zm::String& locUid);
  bool IsTracked(std::uint32_t pid);
  // Copies, in ascending pid order.
  std::vector<ProcInfo> GetTrackedProcs();

 private:
  struct ProcInternalInfo {
    ProcInfo info;
    // Names the process's exit-word file (0 when unknown).
    std::uint64_t startTime = 0;
    explicit ProcInternalInfo(ProcInfo record, std::uint64_t start) : info(std::move(record)), startTime(start) {}
    ~ProcInternalInfo();
  };
  using Snapshot = std::vector<std::shared_ptr<ProcInternalInfo>>;

  void ThreadProc();
  void pvt_Finished(const std::shared_ptr<ProcInternalInfo>& proc);
  void pvt_Wake();

  zm::platform::WindowRef window_;
  std::uint32_t message_;
  std::recursive_mutex lock_;
  std::condition_variable_any idle_;
  bool stop_ = false;
  // Manual-reset wake event (an eventfd): set by every change, read empty
  // at the start of each pass.
  zm::platform::FileDescriptor wake_;
  std::map<std::uint32_t, std::shared_ptr<ProcInternalInfo>> procs_;
  std::thread worker_;
};
