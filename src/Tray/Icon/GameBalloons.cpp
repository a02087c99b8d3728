/*
 * Keeps at most one balloon waiting and remembers the click action of the one shown last.
 * ShowAppBalloon fills the waiting slot, ShowDue empties it once the balloon is old enough, and
 * OnClick runs the remembered action, which stays set after a click and after Clear.
 */
#include "Tray/Icon/GameBalloons.h"

#include "Base/Log/Log.h"
#include "Tray/Diagnostics/TrayLog.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/Icon/TrayItem.h"

using zm::String;

GameBalloons::GameBalloons(AppRegistry& registry, AppRegistry::TickSource ticks, std::function<TrayItem*()> icon,
                           std::function<void(const String& locUid)> startLauncher)
    : registry_(registry), ticks_(std::move(ticks)), icon_(std::move(icon)), startLauncher_(std::move(startLauncher)) {}

void GameBalloons::ShowAppBalloon(const String& cause, const String& locUid, const String& text,
                                  const String& detail) {
  const AppInfo info = registry_.GetAppInfo(locUid);
  auto balloon = std::make_unique<TrayBalloon>();
  balloon->onClick = [this, locUid] { startLauncher_(locUid); };
  balloon->delay = 0;
  balloon->created = pvt_nowSeconds();
  {
    auto apps = KnownApps::Instance();
    balloon->iconPath = GetGameIconPath(*apps, info.key);
  }
  balloon->title = registry_.GetDisplayName(locUid);
  balloon->text = text;
  balloon->logText = String::Format(L"Caused by %s. %s", cause, detail);
  pending_ = std::move(balloon);
}

void GameBalloons::ShowDue() {
  if (pending_ && pvt_show(*pending_)) pending_.reset();
}

void GameBalloons::OnClick() {
  if (!clickHandler_) {
    LogInternalError(L"No handler has been found, when NIN_BALLOONUSERCLICK received");
    return;
  }
  // Runs a copy, so that the function stays alive even if clickHandler_ is replaced during the
  // call.
  const std::function<void()> handler = clickHandler_;
  handler();
}

bool GameBalloons::pvt_show(const TrayBalloon& balloon) {
  // Counts whole seconds with a strict limit: with delay 0, a balloon made at 12,900 ms (second
  // 12) still waits at 12,950 and can be shown from 13,000 on.
  if (pvt_nowSeconds() - balloon.created <= static_cast<std::int64_t>(balloon.delay)) return false;
  zm::utils::WriteLog(zm::utils::LOG_INFO, String::Format(L"Show balloon. %s", balloon.logText));
  // Without an icon the balloon still counts as shown and ShowDue drops it, while clickHandler_
  // keeps its former value.
  if (TrayItem* item = icon_()) {
    clickHandler_ = balloon.onClick;
    item->ShowBalloon(balloon.title, balloon.text, balloon.iconPath);
  }
  return true;
}

std::int64_t GameBalloons::pvt_nowSeconds() const { return static_cast<std::int64_t>(ticks_() / 1000); }
