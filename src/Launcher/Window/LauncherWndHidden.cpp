/*
 * Runs an update check behind a message window that stands in as the application's main window.
 * The activity's result arrives as a message; handling it stops the activity, hands the word to
 * the store callback and posts the close message. Handling that one marks the window destroyed and
 * tells the owner, and later messages are ignored.
 */
#include "Launcher/Window/LauncherWndHidden.h"

#include "Base/Errors/TerminationCode.h"
#include "Update/Activities/Activity.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/MainWindowLink.h"

std::uint32_t LauncherWndHidden::InterruptedCheckWord() {
  zm::utils::TerminationCode code;
  code.Init(zm::utils::CM_CHECK_UPDATES, zm::utils::CR_OPERATION_CANCELED);
  code.SetResult(zm::utils::kCheckResultStarted);
  return code.GetCode();
}

LauncherWndHidden::LauncherWndHidden(zm::platform::MessageLoop& loop, std::unique_ptr<Activity> activity,
                                     std::function<void(std::uint32_t word)> storeTerminationCode)
    : activity_(std::move(activity)), storeTerminationCode_(std::move(storeTerminationCode)) {
  window_ = std::make_unique<zm::platform::MessageWindow>(
      loop, [this](std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
        pvt_WndProc(message, wparam, lparam);
      });
  // The check posts its result to the application's main window: this one.
  SetApplicationMainWindow(window_->Ref());
  if (activity_) {
    activity_->Start();
  } else {
    // Posted rather than handled here, so the owner can still call SetOnDestroyed after
    // construction.
    window_->Post(ZM_ON_CLOSE_LAUNCHER, InterruptedCheckWord());
  }
}

LauncherWndHidden::~LauncherWndHidden() {
  // The activity ends before the window it posts to.
  if (activity_) activity_->Stop();
  activity_.reset();
  window_.reset();
}

void LauncherWndHidden::pvt_WndProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
  if (destroyed_) return;
  if (message == ZM_ON_CLOSE_LAUNCHER) {
    OnCloseLauncher(static_cast<std::uint32_t>(wparam));
  } else if (message == zm::platform::kCloseMessage) {
    destroyed_ = true;
    if (onDestroyed_) {
      // Moved to a local first, so the callback outlives this object if it deletes it; no member
      // is touched afterwards.
      const std::function<void()> onDestroyed = std::move(onDestroyed_);
      onDestroyed();
    }
  }
}

void LauncherWndHidden::OnCloseLauncher(std::uint32_t code) {
  if (activity_) {
    activity_->Stop();
    activity_.reset();
  }
  // The watcher's 0 says only "stop": once a word is kept, it must not
  // replace the result the tray is waiting for.
  if (code != 0 || !wordStored_) {
    if (storeTerminationCode_) storeTerminationCode_(code);
    wordStored_ = code != 0;
  }
  window_->Post(zm::platform::kCloseMessage);
}
