// The hand-over of the host role: the registry lives only in the host's
// memory, so before it ends the old host replays what it knows into the new
// host. For each game it starts the tray updater of that game's own
// installation with the commands that rebuild the game's registration and
// update state, one process after the other, and waits until each has
// either ended or become the host itself. Every wait is bounded, so a tray
// process that hangs cannot keep the old host forever.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "Base/Log/Log.h"
#include "Base/Process/TrayCommands.h"
#include "Base/Process/TrayRequest.h"
#include "Platform/Messages/MessageIds.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/Processes/LauncherStart.h"
#include "Tray/HostWindow/MainWndStub.h"
#include "Tray/HostProtocol/MessageChecks.h"
#include "Tray/Processes/ProcessQueries.h"
#include "Tray/Messaging/SharedMemory.h"
#include "Tray/Icon/TrayItem.h"
#include "Tray/Diagnostics/TrayLog.h"

using zm::String;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

constexpr int kPollMs = 100;

}  // namespace

void MainWndStub::StartEndgameTransfer(const String& locUid) {
  WriteLog(LOG_INFO, L"Starting endgame transfer...");
  // The user no longer sees the old host.
  if (trayItem_) trayItem_->Remove();
  std::map<String, std::shared_ptr<TrayDialogWindow>> broken;
  broken.swap(brokenAppDialogs_);
  broken.clear();
  aboutDialog_.reset();
  exitDialog_.reset();
  installAlert_.reset();
  if (menuOpen_ && shell_) shell_->CancelMenu();
  if (services_.releaseHostStatus) services_.releaseHostStatus();
  // After the current handler: a newer instance that asked gets its answer
  // and claims the host role before any replayed command arrives.
  pendingTransfers_.push_back(locUid);
  PostMessage(transferOwnershipMessage_);
}

void MainWndStub::OnTransferOwnership() {
  if (pendingTransfers_.empty()) return;
  const String requester = pendingTransfers_.front();
  pendingTransfers_.pop_front();
  const std::vector<ProcTracker::ProcInfo> tracked = tracker_ ? tracker_->GetTrackedProcs() : std::vector<ProcTracker::ProcInfo>();
  // From here on no finished run reaches this window: the new host adopts
  // the running launchers through the replay.
  tracker_ = std::make_unique<ProcTracker>(zm::platform::WindowRef());
  if (!requester.empty() && registry_->IsRegistered(requester)) {
    pvt_requestTraySync(tracked, requester, true);
    registry_->Cancel(requester);
  }
  for (const String& locUid : registry_->GetOrderedLocUids()) {
    pvt_requestTraySync(tracked, locUid, false);
    registry_->Cancel(locUid);
  }
  PostMessage(zm::platform::kCloseMessage);
}

void MainWndStub::pvt_requestTraySync(const std::vector<ProcTracker::ProcInfo>& tracked, const String& locUid,
                                      bool requester) {
  const AppInfo info = registry_->GetAppInfo(locUid);
  const AppState state = registry_->GetAppState(locUid);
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
    auto apps = KnownApps::Instance();
    usable = zm::ipc::CheckTrayExecutable(root, info.key, *apps, path, &reason);
  }
  if (!usable) {
    WriteLog(LOG_WARNING, String::Format(L"Game not transferred, locUid=%s: %s", locUid, reason));
    return;
  }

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
      RunTrayCommandAndWait(record, zm::ipc::kTrayCommandSync, path, state);
    }
  }
  if (!state.has_updates) return;
  ProcTracker::ProcInfo record;
  record.locUid = locUid;
  WriteLog(LOG_INFO, String::Format(L"Run transfer state commands for locUid=%s", locUid));
  RunTrayCommandAndWait(record, zm::ipc::kTrayCommandNotifyUpdateAvailable, path, state);
  if (state.incomplete_install) RunTrayCommandAndWait(record, zm::ipc::kTrayCommandNotifyUpdateDelayed, path, state);
}

void MainWndStub::RunTrayCommandAndWait(const ProcTracker::ProcInfo& record, const String& command, const String& path,
                                        const AppState& state) {
  pid_t pid = 0;
  int pidfd = -1;
  const auto forceTimeout = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.time_to_call & 0xFFFFFFFF));
  if (StartTrayRequest(path, 1, command, record.pid, CallerModeFromOption(record.mode), forceTimeout, String(), &pid,
                       &pidfd) != 0) {
    return;
  }
  WaitForNewHost(static_cast<std::uint32_t>(pid), pidfd);
  if (pidfd >= 0) ::close(pidfd);
  int status = 0;
  // Ours to collect: now when it ended, else once it does.
  if (::waitpid(pid, &status, WNOHANG) == 0) ReapInBackground(pid);
}

void MainWndStub::WaitForNewHost(std::uint32_t pid, int pidfd) {
  if (pid == 0) return;
  const std::uint32_t bound = services_.transferWaitMs != 0 ? services_.transferWaitMs : kTransferWaitMs;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound);
  for (;;) {
    if (pidfd >= 0) {
      pollfd ended{pidfd, POLLIN, 0};
      const int ready = ::poll(&ended, 1, kPollMs);
      if (ready != 0 && !(ready < 0 && errno == EINTR)) return;
    } else {
      ::usleep(kPollMs * 1000);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    zm::ipc::protocol_v1::MasterTrayInfo host;
    // A guest holds the record's update mutex while it binds: bounded too.
    if (host.Open(zm::ipc::SharedMemory::kAttach, static_cast<std::uint32_t>(left)) == 0 &&
        host.state == zm::ipc::SharedMemory::kAttached && host.GetPid() == pid) {
      return;
    }
  }
  WriteLog(LOG_WARNING, String::Format(L"Tray process %u neither ended nor became host in %u ms, going on", pid, bound));
}
