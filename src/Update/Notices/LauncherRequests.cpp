/*
 * Schedules a launcher restart on a process-wide timer queue and passes tray requests to handlers
 * the application installs. A restart takes two posts to the main window, a notice at once and the
 * request itself when the timer fires. The handlers sit behind one mutex, which is held only while
 * they are stored or copied.
 */
#include "Update/Notices/LauncherRequests.h"

#include <memory>
#include <mutex>

#include "Base/Log/Log.h"
#include "Platform/Messages/TimerQueue.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/MainWindowLink.h"
#include "Update/Notices/PageNotices.h"

namespace {

std::mutex& HandlersLock() {
  static std::mutex lock;
  return lock;
}

TrayRequestHandlers& Handlers() {
  static TrayRequestHandlers handlers;
  return handlers;
}

// Lives until the process ends: a restart may fall due after every owner
// of update work has gone.
zm::platform::TimerQueue& RestartTimers() {
  static zm::platform::TimerQueue* queue = new zm::platform::TimerQueue();
  return *queue;
}

}  // namespace

void ScheduleLauncherRestart(std::uint32_t delayMs, bool apply, const wchar_t* version) {
  PostToMainWindow(ZM_ON_SHOW_RESTARTMSG);
  const bool hasVersion = version != nullptr;
  // The timer fires after this call has returned, so it needs its own copy of the version. The
  // separate flag keeps a null version distinct from an empty one.
  const zm::String text = hasVersion ? zm::String(version) : zm::String();
  RestartTimers().CreateTimer(delayMs == 0 ? 1 : delayMs, [apply, hasVersion, text] {
    PostRestartLauncher(apply, hasVersion ? text.c_str() : nullptr);
  });
}

void SetTrayRequestHandlers(TrayRequestHandlers handlers) {
  std::lock_guard<std::mutex> guard(HandlersLock());
  Handlers() = std::move(handlers);
}

bool CheckProcessOwner() {
  std::function<bool()> check;
  {
    std::lock_guard<std::mutex> guard(HandlersLock());
    // Calling the copy after the lock is released lets a handler call SetTrayRequestHandlers
    // itself without deadlocking.
    check = Handlers().checkProcessOwner;
  }
  // With no check installed the answer is true.
  return !check || check();
}

void SendTrayRequest(const zm::String& command, const zm::String& extra) {
  std::function<void(const zm::String&, const zm::String&)> send;
  {
    std::lock_guard<std::mutex> guard(HandlersLock());
    send = Handlers().send;
  }
  if (!send) {
    zm::utils::WriteLog(zm::utils::LOG_INFO, zm::String::Format(L"Tray request \"%s\" not sent: no tray updater link", command));
    return;
  }
  send(command, extra);
}
