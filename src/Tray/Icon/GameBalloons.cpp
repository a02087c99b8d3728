// Balloons about a game: one waits at a time and is shown on the next timer
// tick; a click on it starts the game's launcher.

#include "Base/Log/Log.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/HostWindow/MainWndStub.h"
#include "Tray/Icon/TrayItem.h"

using zm::String;

void MainWndStub::pvt_showAppBalloon(const String& cause, const String& locUid, const String& text,
                                     const String& detail) {
  const AppInfo info = registry_->GetAppInfo(locUid);
  auto balloon = std::make_unique<TrayBalloon>();
  balloon->onClick = [this, locUid] { pvt_runUserLauncher(locUid); };
  balloon->delay = 0;
  balloon->created = pvt_nowSeconds();
  {
    auto apps = KnownApps::Instance();
    balloon->iconPath = GetGameIconPath(*apps, info.key);
  }
  balloon->title = registry_->GetDisplayName(locUid);
  balloon->text = text;
  balloon->logText = String::Format(L"Caused by %s. %s", cause, detail);
  pendingBalloon_ = std::move(balloon);
}

bool MainWndStub::ShowBalloon(const TrayBalloon& balloon) {
  if (pvt_nowSeconds() - balloon.created <= static_cast<std::int64_t>(balloon.delay)) return false;
  zm::utils::WriteLog(zm::utils::LOG_INFO, String::Format(L"Show balloon. %s", balloon.logText));
  if (trayItem_) {
    balloonClickHandler_ = balloon.onClick;
    trayItem_->ShowBalloon(balloon.title, balloon.text, balloon.iconPath);
  }
  return true;
}
