/*
 * Keeps a map of watched processes and one worker thread that sleeps in poll on all their
 * descriptors plus a wake event. Callers change the map under lock_ and set the event, which makes
 * the worker drop its list and build a new one. When a descriptor signals, the worker reaps the
 * process if it is a child, fetches its exit word, removes it from the map and posts the result to
 * the window. The worker polls and reports without holding lock_, so callers are not blocked while
 * it waits.
 */
#include "Tray/Processes/ProcTracker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "Base/Errors/ErrorText.h"
#include "Base/Log/Log.h"
#include "Platform/Processes/ExitWord.h"
#include "Platform/Messages/MessageIds.h"
#include "Platform/Processes/Processes.h"
#include "Platform/Errors/SystemError.h"
#include "Platform/Processes/Thread.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Tray/Diagnostics/TrayLog.h"

using zm::String;
using zm::utils::FormatErrorCode;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

zm::win32::HRESULT LastError(int errnum) {
  return zm::win32::HResultFromWin32(zm::platform::Win32FromErrno(errnum));
}

// The wait status of an ended child of ours, reaped; none for another's process.
std::optional<int> ReapChild(int pidfd) {
  siginfo_t info{};
  // With WNOHANG the call also succeeds when the child has not ended, and si_pid is 0 then.
  if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) != 0 ||
      info.si_pid == 0) {
    return std::nullopt;
  }
  // Rebuilds the classic wait status from the siginfo fields: exit code 3 becomes 0x300, death by
  // signal 9 becomes 9.
  if (info.si_code == CLD_EXITED) return (info.si_status & 0xFF) << 8;
  return info.si_status & 0x7F;
}

}  // namespace

int ProcTracker::OpenProcess(std::uint32_t pid) {
  return zm::platform::OpenProcessDescriptor(static_cast<pid_t>(pid));
}

String ProcTracker::ProcInfo::ToString() const {
  return String::Format(L"pid=%u; mode=%s; locUid=%s; handle=0x%x", pid, mode, locUid,
                        static_cast<unsigned>(handle < 0 ? 0 : handle));
}

// Runs when the last shared pointer goes. The worker's snapshot holds one too, so a descriptor
// stays open while poll uses it, even if its process was just removed from the map.
ProcTracker::ProcInternalInfo::~ProcInternalInfo() {
  if (info.handle >= 0) ::close(info.handle);
}

ProcTracker::ProcTracker(zm::platform::WindowRef window)
    : window_(std::move(window)),
      message_(zm::platform::RegisterMessageId(kFinishedMessageName)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Started in the body, once the members the thread uses have been constructed.
  worker_ = zm::platform::StartThread(&ProcTracker::ThreadProc, this);
}

ProcTracker::~ProcTracker() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    stop_ = true;
    // The worker sleeps in one of two places: on idle_ while the map is empty, or in poll
    // otherwise. Both are signalled, so the join below cannot hang on either.
    idle_.notify_one();
    pvt_Wake();
  }
  worker_.join();
  procs_.clear();
}

void ProcTracker::pvt_Wake() {
  const std::uint64_t one = 1;
  if (::write(wake_.get(), &one, sizeof one) < 0) {
    // The counter is already far from 0: the event is set.
  }
}

bool ProcTracker::StartTracking(ProcInfo info) {
  if (info.pid == 0) {
    LogInternalError(String::Format(L"Cannot track proc with 0 pid: %s", info.ToString()));
    if (info.handle >= 0) ::close(info.handle);
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A duplicate still counts as success, but the handle passed in is closed because the first
    // record stays.
    if (procs_.count(info.pid)) {
      if (info.handle >= 0) ::close(info.handle);
      return true;
    }
  }
  if (info.handle < 0) {
    info.handle = OpenProcess(info.pid);
    if (info.handle < 0) {
      const int failure = errno;
      WriteLog(LOG_ERROR, String::Format(L"%s. Cannot track proc %s",
                                         FormatErrorCode(L"Failed to open process handle", LastError(failure)),
                                         info.ToString()));
      return false;
    }
  }
  // Read while the process lives, or is a child not yet reaped.
  const std::uint64_t start = zm::platform::ProcessStartTime(static_cast<pid_t>(info.pid)).value_or(0);
  auto proc = std::make_shared<ProcInternalInfo>(std::move(info), start);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::uint32_t pid = proc->info.pid;
  // Checked again because the lock was free while the descriptor was opened, and another thread
  // may have added the same pid.
  if (procs_.count(pid)) return true;  // the new record closes its handle
  WriteLog(LOG_INFO, String::Format(L"Start proc tracking: %s", proc->info.ToString()));
  procs_.emplace(pid, std::move(proc));
  idle_.notify_one();
  pvt_Wake();
  return true;
}

void ProcTracker::StopTracking(std::uint32_t pid) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto found = procs_.find(pid);
  if (found == procs_.end()) return;
  WriteLog(LOG_INFO, String::Format(L"Stop proc tracking: %s", found->second->info.ToString()));
  procs_.erase(found);
  pvt_Wake();
}

void ProcTracker::StopTrackingApp(const String& locUid) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // StopTracking erases from procs_, which would invalidate the iterator of a loop running over
  // the map itself. It also takes lock_ again, which is why the mutex is recursive.
  const auto copy = procs_;
  for (const auto& entry : copy) {
    if (entry.second->info.locUid == locUid) StopTracking(entry.first);
  }
}

bool ProcTracker::IsTracked(std::uint32_t pid) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return procs_.count(pid) != 0;
}

std::vector<ProcTracker::ProcInfo> ProcTracker::GetTrackedProcs() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<ProcInfo> procs;
  for (const auto& entry : procs_) procs.push_back(entry.second->info);
  return procs;
}

void ProcTracker::ThreadProc() {
  for (;;) {
    Snapshot snapshot;
    {
      std::unique_lock<std::recursive_mutex> guard(lock_);
      idle_.wait(guard, [this] { return stop_ || !procs_.empty(); });
      if (stop_) return;
      std::uint64_t count = 0;
      // Emptied under the same lock as the copy below. A change made later sets the event again
      // and ends the poll, so none is missed. The descriptor is non-blocking, so the read fails
      // once the counter is 0 and the loop ends.
      while (::read(wake_.get(), &count, sizeof count) > 0) {
      }
      for (const auto& entry : procs_) snapshot.push_back(entry.second);
    }
    // The wake event first, then the processes in ascending pid order.
    std::vector<pollfd> waits{{wake_.get(), POLLIN, 0}};
    for (const auto& proc : snapshot) waits.push_back({proc->info.handle, POLLIN, 0});
    const int ready = ::poll(waits.data(), waits.size(), -1);
    if (ready < 0) {
      const int failure = errno;
      if (failure != EINTR) LogInternalError(FormatErrorCode(L":WaitForMultipleObjects failed", LastError(failure)));
      continue;
    }
    // The map has changed since the snapshot, so start over; a process that has ended stays
    // signalled and is found in the next pass.
    if (waits[0].revents != 0) continue;
    for (std::size_t i = 1; i < waits.size(); ++i) {
      if (waits[i].revents != 0) {
        // One per pass: processes that end together go lowest pid first.
        pvt_Finished(snapshot[i - 1]);
        break;
      }
    }
  }
}

void ProcTracker::pvt_Finished(const std::shared_ptr<ProcInternalInfo>& proc) {
  // Copies the handle's number, not the descriptor, which may be closed by the time the window
  // reads the record.
  auto* posted = new ProcInfo(proc->info);
  const auto pid = static_cast<pid_t>(proc->info.pid);
  // Reaped before the lookup, which takes this status as an input. For a process that is not our
  // child there is none.
  const std::optional<int> status = ReapChild(proc->info.handle);
  std::uint32_t word = 0;
  if (const auto taken = zm::platform::TakeExitWord(pid, proc->startTime, status)) {
    word = *taken;
  } else {
    WriteLog(LOG_ERROR, FormatErrorCode(L"Failed to retrieve exit code",
                                        zm::win32::HResultFromWin32(zm::win32::ERROR_NOT_FOUND)));
  }
  // Removed before the message goes out, so the receiver no longer finds this run in the map.
  StopTracking(proc->info.pid);
  // Once posted, the record belongs to the receiver; if the post fails it is still ours to delete.
  if (!zm::platform::PostToWindow(window_, message_, word, reinterpret_cast<std::intptr_t>(posted))) delete posted;
}
