/*
 * Runs an alert from its countdown to a single result. Show opens the window, and Tick takes the
 * elapsed seconds off the countdown until it reaches zero, unless OnUpdate or OnPostpone ends the
 * alert earlier. Each ending stores its result before the window goes, because GetResult answers
 * kOpen only as long as the window flag is set. The owner is not called back; it has to poll
 * GetResult.
 */
#include "Tray/Dialogs/InstallAlertDialog.h"

#include "Tray/Games/AppRegistry.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/Diagnostics/TrayLog.h"
#include "Tray/Settings/TraySettings.h"
#include "Tray/Settings/TrayTexts.h"

using zm::String;
using zm::utils::GetTrayText;

namespace {

constexpr int kTaskbarMargin = 15;

}  // namespace

InstallAlertDialog::InstallAlertDialog(AppRegistry& registry, IconCache* icons, const String& locUid,
                                       TickSource ticks, std::vector<std::int32_t> delays)
    : registry_(registry),
      icon_cache_(icons),
      locUid_(locUid),
      ticks_(std::move(ticks)),
      countdown_(TraySettings::Instance().alert_countdown),
      delays_(std::move(delays)) {
  // The clock starts at construction, so time that passes before Show is taken off by the first
  // Tick.
  countdown_start_ = pvt_nowSeconds();
}

InstallAlertDialog::~InstallAlertDialog() {
  // The owner ends the alert without an outcome.
  pvt_destroyWindow();
  // The view is released here, while the model's other members still exist.
  view_.reset();
}

void InstallAlertDialog::Show() {
  window_ = true;
  if (view_) view_->Create();
  // A countdown of 0 ends the alert right here as timed out, which is why the window flag is
  // tested again before the view shows anything.
  pvt_updateCountdown();
  pvt_fillDelayCombo();
  if (window_ && view_) view_->Show();
}

String InstallAlertDialog::Caption() const { return registry_.GetDisplayName(locUid_); }

String InstallAlertDialog::UpdatesFoundText() const {
  return String::Format(GetTrayText(L"DIALOG_INSTALLALERT_UPDATES_FOUND").c_str(), registry_.GetAppInfo(locUid_).title);
}

String InstallAlertDialog::IconPath() const {
  const String key = registry_.GetAppInfo(locUid_).key;
  auto apps = KnownApps::Instance();
  return GetGameIconPath(*apps, key);
}

String InstallAlertDialog::pvt_formatTimeToStart() const {
  // Formatted in two steps: the number goes into the seconds template, and that text into the
  // sentence.
  const String seconds =
      String::Format(GetTrayText(L"TIME_TEMPLATE_SECONDS").c_str(), static_cast<std::int64_t>(countdown_));
  return String::Format(GetTrayText(L"DIALOG_INSTALLALERT_TIME_TO_START").c_str(), seconds);
}

void InstallAlertDialog::Tick() {
  const std::int64_t now = pvt_nowSeconds();
  const std::int64_t elapsed = now - countdown_start_;
  // The clock went backwards: count anew from the present reading and leave the countdown
  // unchanged.
  if (elapsed < 0) {
    countdown_start_ = now;
    return;
  }
  if (elapsed < 1) return;
  countdown_start_ = now;
  // Takes off the seconds really elapsed, so late or missed ticks do not lengthen the wait: with
  // 30 left and 3 elapsed, 27 remain; with 2 left and 3 elapsed, the result is held at 0, the
  // value that pvt_updateCountdown tests for.
  countdown_ = countdown_ - elapsed < 1 ? 0 : countdown_ - elapsed;
  pvt_updateCountdown();
}

void InstallAlertDialog::pvt_updateCountdown() {
  if (!window_) return;
  if (countdown_ == 0) {
    result_ = kTimedOut;
    pvt_destroyWindow();
    return;
  }
  if (view_) view_->SetCountdownText(pvt_formatTimeToStart());
}

void InstallAlertDialog::OnUpdate() {
  // A button reported after the window has gone must not replace the result already stored.
  if (!window_) return;
  result_ = kAccepted;
  pvt_destroyWindow();
}

void InstallAlertDialog::OnPostpone(int index) {
  if (!window_) return;
  delay_index_ = index;
  // Nothing to choose from: the game is put off by its own period, as when
  // the alert goes without an answer.
  result_ = index >= 0 && static_cast<std::size_t>(index) < delays_.size() ? kPostponed : kClosed;
  pvt_destroyWindow();
}

int InstallAlertDialog::GetResult(std::int32_t& delay) {
  // The delay stays 0 for every result but kPostponed.
  delay = 0;
  if (window_) return kOpen;
  if (result_ == kPostponed) {
    if (delay_index_ < 0 || static_cast<std::size_t>(delay_index_) >= delays_.size()) return kClosed;
    delay = delays_[static_cast<std::size_t>(delay_index_)];
  }
  return result_;
}

// Splits the seconds into hours, minutes and a rest and leaves out the parts that are zero: 3661
// gives 1, 1 and 1, while 7200 gives the hours alone.
String InstallAlertDialog::FormatDelay(std::int32_t seconds) {
  String text;
  const std::int32_t hours = seconds / 3600;
  const std::int32_t minutes = (seconds % 3600) / 60;
  const std::int32_t rest = seconds % 60;
  if (hours != 0) text += String::Format(GetTrayText(L"TIME_TEMPLATE_HOURS").c_str(), hours);
  if (minutes != 0) text += String::Format(GetTrayText(L"TIME_TEMPLATE_MINUTES").c_str(), minutes);
  if (rest != 0) text += String::Format(GetTrayText(L"TIME_TEMPLATE_SECONDS").c_str(), rest);
  return text;
}

void InstallAlertDialog::pvt_fillDelayCombo() {
  delayTexts_.clear();
  for (const std::int32_t delay : delays_) delayTexts_.push_back(FormatDelay(delay));
  // Preselects the third choice when there are at least three, otherwise the first. With an empty
  // list the index 0 names no entry, and OnPostpone turns it into kClosed.
  delay_index_ = delays_.size() >= 3 ? 2 : 0;
}

void InstallAlertDialog::pvt_destroyWindow() {
  if (!window_) return;
  // Cleared before the view is called, so that a call coming back from Destroy finds the window
  // already gone.
  window_ = false;
  if (view_) view_->Destroy();
}

std::optional<std::pair<int, int>> InstallAlertDialog::PlaceNearTaskbar(std::optional<TaskbarEdge> edge,
                                                                       const TextRect& work, int width, int height) {
  if (!edge) {
    LogInternalError(L"Failed to query task bar position");
    return std::nullopt;
  }
  switch (*edge) {
    case TaskbarEdge::kLeft:
      return std::make_pair(work.left + kTaskbarMargin, work.bottom - kTaskbarMargin - height);
    case TaskbarEdge::kTop:
      return std::make_pair(work.right - kTaskbarMargin - width, work.top + kTaskbarMargin);
    default:
      // Right and bottom share the bottom-right corner: a work area of 1920 by 1040 from the
      // origin and a window of 300 by 200 give (1605, 825).
      return std::make_pair(work.right - kTaskbarMargin - width, work.bottom - kTaskbarMargin - height);
  }
}
