/*
 * Runs two one-shot waits, one that closes an idle launcher and one that retries an unfinished
 * update. Timer callbacks only post a message; the work happens when OnNotice receives it, so
 * handles and pause state are handled there. The idle wait has two stages: the configured period,
 * then a short countdown with a message on the page, then closing. The retry wait counts an
 * attempt, derives a delay from it and restarts the update on expiry. Both ask again on expiry
 * whether they are still allowed, since settings or the pause may have changed meanwhile.
 */
#include "Launcher/Window/IdleAndRetryTimers.h"

#include "Base/Errors/TerminationCode.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Launcher/Window/ActivityHost.h"
#include "Launcher/Window/PageCalls.h"
#include "Launcher/Window/RetryDelay.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/MainWindowLink.h"

using zm::String;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

// Takes the place of the configured period for the countdown stage.
constexpr std::int32_t kFinalStageSeconds = 10;

bool IsPaused(UpdatePause pause) {
  return pause == UpdatePause::CancelledByUser || pause == UpdatePause::ClientRunning;
}

bool IsIdleShutdownAllowed(UpdatePause pause) {
  bool disabled;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    disabled = config->settings.GetAutoUpdateType() == zm::utils::AUTO_UPDATE_DISABLED;
  }
  return !disabled && !IsPaused(pause);
}

bool IsRetryAllowed(UpdatePause pause) {
  bool unfinished;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    const zm::Content& content = config->GetContent();
    // Force-completed content still counts as unfinished here, so retries go on for it; only a
    // completed chain without that mark ends them.
    unfinished = content.IsForceCompleted() || !content.IsChainCompleted();
  }
  return unfinished && !IsPaused(pause);
}

std::uint32_t Milliseconds(std::int64_t seconds) {
  // The 64-bit product is clamped to what the timer takes: 10 seconds give 10000, zero or less
  // gives 1, and 4294968 seconds, just over the 32-bit range, give UINT32_MAX.
  const std::int64_t ms = seconds * 1000;
  if (ms <= 0) return 1;
  return ms > static_cast<std::int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<std::uint32_t>(ms);
}

// The timers' callbacks only post.
void PostShutdownTimerExpired(bool finalStage) { PostToMainWindow(ZM_ON_SHUTDOWN_TIMER_EXPIRED, finalStage ? 1 : 0, 0); }

}  // namespace

IdleAndRetryTimers::IdleAndRetryTimers(CreateTimer createTimer, DeleteTimer deleteTimer,
                                       std::function<bool()> runsInBackground, ActivityHost& activities,
                                       PageCalls& page, std::function<void(std::uint32_t code)> closeLauncher)
    : createTimer_(std::move(createTimer)),
      deleteTimer_(std::move(deleteTimer)),
      runsInBackground_(std::move(runsInBackground)),
      activities_(activities),
      page_(page),
      closeLauncher_(std::move(closeLauncher)) {}

bool IdleAndRetryTimers::OnNotice(std::uint32_t message, std::uintptr_t wparam) {
  if (message == ZM_ON_MODIFY_SHUTDOWN_TIMER) {
    OnModifyShutdownTimer(wparam);
  } else if (message == ZM_ON_SHUTDOWN_TIMER_EXPIRED) {
    OnShutdownTimerExpired(wparam);
  } else if (message == ZM_ON_RESTART_RETRY_TIMER) {
    StartRetryTimer();
  } else if (message == ZM_ON_RETRY_TIMER_EXPIRED) {
    OnRetryTimerExpired();
  } else {
    // False tells the caller that the message does not belong to these timers.
    return false;
  }
  return true;
}

// The idle shutdown.

void IdleAndRetryTimers::StartIdleShutdownTimer(bool restartOnly, bool finalStage) {
  // A restart only renews a wait that exists.
  if (restartOnly && !idleShutdownTimer_) return;
  // This also closes a countdown message on the page, so user input during the countdown returns
  // to the full period. As it runs before the permission check, a wait that is no longer allowed
  // ends without a new one. Restarts are not logged.
  StopIdleShutdownTimer(!restartOnly);
  if (!IsIdleShutdownAllowed(activities_.GetUpdatePause())) return;
  std::int32_t period;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    const bool background = runsInBackground_ && runsInBackground_();
    period = background ? config->settings.GetAutoClosePeriodBg() : config->settings.GetAutoClosePeriod();
  }
  if (finalStage) period = kFinalStageSeconds;
  if (!restartOnly) {
    WriteLog(LOG_INFO, String::Format(L"Start waiting for Idle shutdown period: at least %d sec...", period));
  }
  if (finalStage) page_.ShowShutdownMsg();
  if (!createTimer_) return;
  // The stage travels with the timer and comes back as the message's wparam, 0 for the idle period
  // and 1 for the countdown.
  idleShutdownTimer_ = createTimer_([finalStage] { PostShutdownTimerExpired(finalStage); }, Milliseconds(period));
}

void IdleAndRetryTimers::StopIdleShutdownTimer(bool log) {
  // Zero means no timer, so repeated calls do nothing and the page is told to close its message
  // only when a wait was held.
  if (!idleShutdownTimer_) return;
  if (log) WriteLog(LOG_INFO, L"Stop waiting for Idle shutdown period");
  if (deleteTimer_) deleteTimer_(idleShutdownTimer_);
  idleShutdownTimer_ = 0;
  page_.CloseShutdownMsg();
}

void IdleAndRetryTimers::OnModifyShutdownTimer(std::uintptr_t operation) {
  switch (operation) {
    case 0: StopIdleShutdownTimer(true); break;
    // User input: a pending wait starts again from its full period.
    case 1: StartIdleShutdownTimer(true, false); break;
    // Leaves a running wait and its elapsed time alone, unlike operation 3, which begins anew.
    case 2:
      if (!idleShutdownTimer_) StartIdleShutdownTimer(false, false);
      break;
    case 3: StartIdleShutdownTimer(false, false); break;
    default: break;
  }
}

void IdleAndRetryTimers::OnShutdownTimerExpired(std::uintptr_t stage) {
  // The expired timer's handle is deliberately still held here: a restart returns at once when the
  // handle is zero. If the wait was stopped after the message was posted, no countdown begins.
  if (stage == 0) {
    // The idle period is over: the countdown, when still allowed.
    StartIdleShutdownTimer(true, true);
    return;
  }
  StopIdleShutdownTimer(false);
  WriteLog(LOG_INFO, L"Idle shutdown period expired");
  if (IsIdleShutdownAllowed(activities_.GetUpdatePause())) {
    if (closeLauncher_) closeLauncher_(zm::utils::TerminationCode(zm::utils::CR_IDLE_SHUTDOWN).GetCode());
  }
}

// The retry.

void IdleAndRetryTimers::StartRetryTimer() {
  StopRetryTimer(true);
  if (!IsRetryAllowed(activities_.GetUpdatePause())) return;
  int attempt;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    zm::utils::LauncherInfo::RetryRecord record = config->settings.GetRetryRecord();
    // The attempt is counted when its wait begins, so the first wait after a reset record already
    // uses the incremented number for its delay.
    record.Increment();
    config->settings.SetRetryRecord(record);
    attempt = record.attempts;
  }
  const std::int64_t delay = GetRandomizedRetryDelay(RetryDelay::ExponentOfAttempt(attempt));
  WriteLog(LOG_INFO, String::Format(L"Start waiting for retry %d period: %d sec...", attempt, static_cast<int>(delay)));
  if (createTimer_) retryTimer_ = createTimer_([] { PostToMainWindow(ZM_ON_RETRY_TIMER_EXPIRED); }, Milliseconds(delay));
}

void IdleAndRetryTimers::StopRetryTimer(bool log) {
  if (!retryTimer_) return;
  if (log) WriteLog(LOG_INFO, L"Stop waiting for retry period");
  if (deleteTimer_) deleteTimer_(retryTimer_);
  retryTimer_ = 0;
}

void IdleAndRetryTimers::OnRetryTimerExpired() {
  WriteLog(LOG_INFO, L"Retry period expired");
  StopRetryTimer(false);
  // With the update already running or retries not allowed, the expiry is simply dropped; no new
  // wait is set here.
  if (activities_.IsUpdateActivityRunning() || !IsRetryAllowed(activities_.GetUpdatePause())) return;
  activities_.StopUpdateActivity();
  activities_.StartUpdateActivity();
}

// A default record replaces the stored one, so the delays start over; a retry wait already running
// is not touched.
void IdleAndRetryTimers::ResetRetryRecord() {
  auto config = zm::utils::LauncherInfoSingle::Instance();
  config->settings.SetRetryRecord(zm::utils::LauncherInfo::RetryRecord());
}
