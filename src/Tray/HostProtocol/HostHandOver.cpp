/*
 * Moves the registered games from this host to its successor in two stages. Start gives up the
 * host role at once and queues the requester; ReplayDue, called later, takes the tracked runs,
 * replays the games one after another and closes the host. A replay starts the game's own tray
 * executable with sync commands and, where updates wait, state commands. The registry has to stay
 * filled between the two stages, as the replay reads from it.
 */
#include "Tray/HostProtocol/HostHandOver.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "Base/Log/Log.h"
#include "Base/Process/TrayCommands.h"
#include "Base/Process/TrayRequest.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/Processes/LauncherStart.h"
#include "Tray/HostProtocol/MessageChecks.h"
#include "Tray/Processes/ProcessQueries.h"
#include "Tray/Messaging/SharedMemory.h"
#include "Tray/Diagnostics/TrayLog.h"

using zm::String;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

constexpr int kPollMs = 100;

}  // namespace

HostHandOver::HostHandOver(AppRegistry& registry, std::uint32_t waitMs, Hooks hooks)
    : registry_(registry), waitMs_(waitMs != 0 ? waitMs : kTransferWaitMs), hooks_(std::move(hooks)) {}

void HostHandOver::Start(const String& locUid) {
  WriteLog(LOG_INFO, L"Starting endgame transfer...");
  // The user no longer sees the old host.
  hooks_.hideFromUser();
  hooks_.releaseHostStatus();
  // After the current handler: a newer instance that asked gets its answer
  // and claims the host role before any replayed command arrives.
  pending_.push_back(locUid);
  hooks_.replayLater();
}

void HostHandOver::ReplayDue() {
  if (pending_.empty()) return;
  const String requester = pending_.front();
  // Removed before the replay, so one call serves one request.
  pending_.pop_front();
  // From here on no finished run reaches the host: the new host adopts the
  // running launchers through the replay.
  const std::vector<ProcTracker::ProcInfo> tracked = hooks_.takeTrackedRuns();
  // The requester goes first and is canceled straight after, which keeps it out of the loop below.
  if (!requester.empty() && registry_.IsRegistered(requester)) {
    pvt_requestTraySync(tracked, requester, true);
    registry_.Cancel(requester);
  }
  // Walks a copy of the list, so Cancel inside the loop is harmless to the iteration.
  for (const String& locUid : registry_.GetOrderedLocUids()) {
    pvt_requestTraySync(tracked, locUid, false);
    registry_.Cancel(locUid);
  }
  hooks_.close();
}

void HostHandOver::pvt_requestTraySync(const std::vector<ProcTracker::ProcInfo>& tracked, const String& locUid,
                                       bool requester) {
  const AppInfo info = registry_.GetAppInfo(locUid);
  const AppState state = registry_.GetAppState(locUid);
  if (info.protocol != 1) {
    LogInternalError(L"pvt_requestTraySync: not implemented protocol");
    return;
  }
  String root = info.root;
  root.TrimLeft(L"\\?");
  String path;
  String reason;
  bool usable = false;
  {
    // The lock covers only this check; the waits below can last up to the bound for each started
    // process.
    auto apps = KnownApps::Instance();
    usable = zm::ipc::CheckTrayExecutable(root, info.key, *apps, path, &reason);
  }
  if (!usable) {
    WriteLog(LOG_WARNING, String::Format(L"Game not transferred, locUid=%s: %s", locUid, reason));
    return;
  }

  // One sync command goes out for each tracked run, carrying its pid and mode, so the new host can
  // adopt them all. A game without runs gets a single sync with an empty record, unless it is the
  // requester.
  std::vector<ProcTracker::ProcInfo> registrations;
  for (const ProcTracker::ProcInfo& record : tracked) {
    if (record.locUid == locUid) registrations.push_back(record);
  }
  if (registrations.empty() && !requester) {
    ProcTracker::ProcInfo record;
    record.locUid = locUid;
    registrations.push_back(record);
  }
  if (!registrations.empty()) {
    WriteLog(LOG_INFO, String::Format(L"Run transfer registration commands for locUid=%s", locUid));
    for (const ProcTracker::ProcInfo& record : registrations) {
      pvt_runTrayCommandAndWait(record, zm::ipc::kTrayCommandSync, path, state);
    }
  }
  if (!state.has_updates) return;
  ProcTracker::ProcInfo record;
  record.locUid = locUid;
  WriteLog(LOG_INFO, String::Format(L"Run transfer state commands for locUid=%s", locUid));
  // The order matters: the receiving host ignores "delayed" for a game that has no updates yet, so
  // "available" has to arrive first.
  pvt_runTrayCommandAndWait(record, zm::ipc::kTrayCommandNotifyUpdateAvailable, path, state);
  if (state.incomplete_install)
    pvt_runTrayCommandAndWait(record, zm::ipc::kTrayCommandNotifyUpdateDelayed, path, state);
}

void HostHandOver::pvt_runTrayCommandAndWait(const ProcTracker::ProcInfo& record, const String& command,
                                             const String& path, const AppState& state) {
  pid_t pid = 0;
  int pidfd = -1;
  // The remaining countdown travels with the command, cut to its low 32 bits; 900 seconds stay
  // 900.
  const auto forceTimeout = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.time_to_call & 0xFFFFFFFF));
  if (StartTrayRequest(path, 1, command, record.pid, CallerModeFromOption(record.mode), forceTimeout, String(), &pid,
                       &pidfd) != 0) {
    return;
  }
  // Waiting here makes the replay serial: the next command starts after this process ended, became
  // host or used up its time.
  pvt_waitForNewHost(static_cast<std::uint32_t>(pid), pidfd);
  if (pidfd >= 0) ::close(pidfd);
  // WNOHANG returns 0 while the child still runs, as it does once it has become the host. It is
  // then reaped elsewhere, so that it leaves no zombie and does not block this thread.
  int status = 0;
  // Ours to collect: now when it ended, else once it does.
  if (::waitpid(pid, &status, WNOHANG) == 0) ReapInBackground(pid);
}

// Alternates between watching the process and reading the host record. The steady clock keeps the
// bound independent of changes to the system time.
void HostHandOver::pvt_waitForNewHost(std::uint32_t pid, int pidfd) {
  if (pid == 0) return;
  const std::uint32_t bound = waitMs_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound);
  for (;;) {
    if (pidfd >= 0) {
      pollfd ended{pidfd, POLLIN, 0};
      const int ready = ::poll(&ended, 1, kPollMs);
      // A positive result means the process ended, and an error other than EINTR makes further
      // polling pointless. A timeout or an interruption goes on to the host record.
      if (ready != 0 && !(ready < 0 && errno == EINTR)) return;
    } else {
      ::usleep(kPollMs * 1000);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    // Open gets only what is left of the bound: after 12000 of 30000 ms it may wait 18000.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    zm::ipc::protocol_v1::MasterTrayInfo host;
    // A guest holds the record's update mutex while it binds: bounded too.
    if (host.Open(zm::ipc::SharedMemory::kAttach, static_cast<std::uint32_t>(left)) == 0 &&
        host.state == zm::ipc::SharedMemory::kAttached && host.GetPid() == pid) {
      return;
    }
  }
  WriteLog(LOG_WARNING,
           String::Format(L"Tray process %u neither ended nor became host in %u ms, going on", pid, bound));
}
