// The main window's waits on the application's timer queue: the idle
// shutdown (a long wait, then a ten-second countdown on the page) and the
// randomised wait before an update is tried again. Callbacks run on the
// queue's thread and only post; every decision is taken here, on the UI
// thread, so the timer handles need no lock.

#include "Base/Errors/TerminationCode.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Launcher/App/LauncherApp.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Launcher/Window/RetryDelay.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/MainWindowLink.h"

using zm::String;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

constexpr std::int32_t kFinalStageSeconds = 10;

bool IsPaused(UpdatePause pause) {
  return pause == UpdatePause::CancelledByUser || pause == UpdatePause::ClientRunning;
}

// Needs both halves: automatic updates not disabled in the configuration, and no pause by the user
// or by a running client. The inner block gives the configuration back as soon as the one value is
// read.
bool IsIdleShutdownAllowed(UpdatePause pause) {
  bool disabled;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    disabled = config->settings.GetAutoUpdateType() == zm::utils::AUTO_UPDATE_DISABLED;
  }
  return !disabled && !IsPaused(pause);
}

// Content that was completed by force still counts as unfinished here, so it is retried like an
// incomplete chain. A pause by the user or a running client rules the retry out either way.
bool IsRetryAllowed(UpdatePause pause) {
  bool unfinished;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    const zm::Content& content = config->GetContent();
    unfinished = content.IsForceCompleted() || !content.IsChainCompleted();
  }
  return unfinished && !IsPaused(pause);
}

// Multiplies in 64 bits so that a long period can't wrap. 10 seconds give 10000; zero or a
// negative period gives 1, never 0; 4294968 seconds and more are held at UINT32_MAX.
std::uint32_t Milliseconds(std::int64_t seconds) {
  const std::int64_t ms = seconds * 1000;
  if (ms <= 0) return 1;
  return ms > static_cast<std::int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<std::uint32_t>(ms);
}

}  // namespace

// Returns false only for a message that is none of the four timer notices, so the caller can tell
// it was not handled here.
bool ZMLauncherWnd::pvt_OnTimerNotice(std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
  if (message == ZM_ON_MODIFY_SHUTDOWN_TIMER) {
    OnModifyShutdownTimer(wparam);
  } else if (message == ZM_ON_SHUTDOWN_TIMER_EXPIRED) {
    OnShutdownTimerExpired(wparam);
  } else if (message == ZM_ON_RESTART_RETRY_TIMER) {
    StartRetryTimer();
  } else if (message == ZM_ON_RETRY_TIMER_EXPIRED) {
    OnRetryTimerExpired();
  } else {
    return false;
  }
  return true;
}

// The idle shutdown.

void ZMLauncherWnd::StartIdleShutdownTimer(bool restartOnly, bool finalStage) {
  // A restart only renews a wait that exists.
  if (restartOnly && !idleShutdownTimer_) return;
  // The old timer goes before anything else is decided, so at most one idle timer exists, and a
  // state that no longer allows the shutdown ends with none. The log line is left out for a
  // restart, which would otherwise repeat it on each renewal.
  StopIdleShutdownTimer(!restartOnly);
  if (!IsIdleShutdownAllowed(updatePause_)) return;
  ZMLauncherApp* app = ZMLauncherApp::Instance();
  std::int32_t period;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    // Without an application the foreground period is used, though no timer is created further
    // down.
    const bool background = app && app->GetRunMode() == RUN_MODE_BACKGROUND;
    period = background ? config->settings.GetAutoClosePeriodBg() : config->settings.GetAutoClosePeriod();
  }
  if (finalStage) period = kFinalStageSeconds;
  if (!restartOnly) {
    WriteLog(LOG_INFO, String::Format(L"Start waiting for Idle shutdown period: at least %d sec...", period));
  }
  // Must come after the stop above, which closes the countdown message of the previous wait.
  if (finalStage) ShowShutdownMsg();
  if (!app) return;
  idleShutdownTimer_ = app->CreateTimer(finalStage ? &ShutdownFinalTimerCallback : &ShutdownIdleTimerCallback,
                                        Milliseconds(period));
}

// A zero handle means that no wait is pending, so repeated calls do nothing. The countdown message
// is closed only together with a timer that existed.
void ZMLauncherWnd::StopIdleShutdownTimer(bool log) {
  if (!idleShutdownTimer_) return;
  if (log) WriteLog(LOG_INFO, L"Stop waiting for Idle shutdown period");
  if (ZMLauncherApp* app = ZMLauncherApp::Instance()) app->DeleteTimer(idleShutdownTimer_);
  idleShutdownTimer_ = 0;
  CloseShutdownMsg();
}

// Operation 0 ends the wait, 1 renews a pending one, 2 starts one unless it is already pending,
// and 3 starts one in any case, replacing what was there. Other values are ignored.
void ZMLauncherWnd::OnModifyShutdownTimer(std::uintptr_t operation) {
  switch (operation) {
    case 0: StopIdleShutdownTimer(true); break;
    // User input: a pending wait starts again from its full period.
    case 1: StartIdleShutdownTimer(true, false); break;
    case 2:
      if (!idleShutdownTimer_) StartIdleShutdownTimer(false, false);
      break;
    case 3: StartIdleShutdownTimer(false, false); break;
    default: break;
  }
}

// Stage 0 is the end of the idle period, any other stage the end of the countdown. An expired
// timer keeps its handle until it is stopped here, which is why the restart-only call for stage 0
// still finds a wait. If the wait was stopped while the notice was queued, the handle is zero and
// no countdown begins.
void ZMLauncherWnd::OnShutdownTimerExpired(std::uintptr_t stage) {
  if (stage == 0) {
    // The idle period is over: the countdown, when still allowed.
    StartIdleShutdownTimer(true, true);
    return;
  }
  StopIdleShutdownTimer(false);
  WriteLog(LOG_INFO, L"Idle shutdown period expired");
  // Asked again because the pause or the update setting may have changed during the countdown.
  if (IsIdleShutdownAllowed(updatePause_)) {
    CloseLauncher(zm::utils::TerminationCode(zm::utils::CR_IDLE_SHUTDOWN).GetCode());
  }
}

// The stage travels as the notice's first parameter, 0 for idle and 1 for final, as
// OnShutdownTimerExpired reads it.
void ZMLauncherWnd::ShutdownTimerCallback(bool finalStage) {
  if (!ZMLauncherApp::Instance()) return;
  PostToMainWindow(ZM_ON_SHUTDOWN_TIMER_EXPIRED, finalStage ? 1 : 0, 0);
}

void ZMLauncherWnd::ShutdownIdleTimerCallback() { ShutdownTimerCallback(false); }

void ZMLauncherWnd::ShutdownFinalTimerCallback() { ShutdownTimerCallback(true); }

// The retry.

void ZMLauncherWnd::StartRetryTimer() {
  // Ends an earlier wait first, so a second request replaces the timer instead of adding one, even
  // when no retry is allowed any more.
  StopRetryTimer(true);
  if (!IsRetryAllowed(updatePause_)) return;
  int attempt;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    // This is a copy: the incremented record has to be stored back, or the next retry would count
    // from the same attempt and get its delay from the same exponent.
    zm::utils::LauncherInfo::RetryRecord record = config->settings.GetRetryRecord();
    record.Increment();
    config->settings.SetRetryRecord(record);
    attempt = record.attempts;
  }
  const std::int64_t delay = GetRandomizedRetryDelay(RetryDelay::ExponentOfAttempt(attempt));
  WriteLog(LOG_INFO, String::Format(L"Start waiting for retry %d period: %d sec...", attempt, static_cast<int>(delay)));
  if (ZMLauncherApp* app = ZMLauncherApp::Instance()) retryTimer_ = app->CreateTimer(&RetryTimerCallback, Milliseconds(delay));
}

void ZMLauncherWnd::StopRetryTimer(bool log) {
  if (!retryTimer_) return;
  if (log) WriteLog(LOG_INFO, L"Stop waiting for retry period");
  if (ZMLauncherApp* app = ZMLauncherApp::Instance()) app->DeleteTimer(retryTimer_);
  retryTimer_ = 0;
}

void ZMLauncherWnd::RetryTimerCallback() {
  if (!ZMLauncherApp::Instance()) return;
  PostToMainWindow(ZM_ON_RETRY_TIMER_EXPIRED);
}

// The handle is cleared before the checks, so the expired timer is not taken for a pending wait.
// An update already running, a new pause or content finished meanwhile makes the retry needless.
void ZMLauncherWnd::OnRetryTimerExpired() {
  WriteLog(LOG_INFO, L"Retry period expired");
  StopRetryTimer(false);
  if (IsUpdateActivityRunning() || !IsRetryAllowed(updatePause_)) return;
  StopUpdateActivity();
  StartUpdateActivity();
}
