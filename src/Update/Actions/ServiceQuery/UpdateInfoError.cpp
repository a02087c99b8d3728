/*
 * Shows an update-information error to the user by posting notices to the launcher's page. A
 * retryable error goes to the status line, leaves a retry record in the configuration and starts
 * the retry timer, while a failure cancels the update and opens the error box.
 */
#include "Update/Actions/ServiceQuery/UpdateInfoError.h"

#include "Content/Config/LauncherInfo.h"
#include "Content/ContentTexts.h"
#include "Platform/Time/Clock.h"

namespace {

constexpr int kSupportLink = 1;
constexpr int kShutdownTimerValue = 2;

}  // namespace

// With time = 4294967196, 100 ticks before the wrap, a tick count of 300 gives 400 and is not due,
// and 301 gives 401 and is.
bool UpdateInfoError::IsDue() const {
  // Unsigned arithmetic keeps the answer right across the wrap of the tick count.
  return static_cast<std::uint32_t>(zm::platform::TickCount() - time) > kDueAfterMs;
}

void ShowUpdateInfoError(const UpdateInfoError& error, const zm::String& target) {
  PostSetApplicationIcon(kAttentionIconId);
  PostSetProgressBar(0, L"", L"");
  PostSetStatusMsg(error.message.c_str(), error.statusKind, kSupportLink);
  if (!error.retry) return;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    zm::utils::LauncherInfo::RetryRecord record = config->settings.GetRetryRecord();
    // A target recorded by an earlier failure is kept.
    if (record.text.empty()) {
      record.text = target;
      config->settings.SetRetryRecord(record);
    }
  }
  PostRestartRetryTimer();
  PostModifyShutdownTimer(kShutdownTimerValue);
}

void ShowUpdateInfoFailure(const zm::String& title, const zm::String& message) {
  PostSetApplicationIcon(kAttentionIconId);
  PostSetProgressBar(0, L"", L"");
  PostSetStatusMsg(zm::utils::ConfiguredText(L"UPDATE_STATE_CANCELED").c_str(), PROGRESS_KIND_ERROR, kSupportLink);
  PostCriticalErrorWithFooter(title.c_str(), message.c_str(), kSupportLink);
}
