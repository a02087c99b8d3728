#pragma once
// Balloons about a game on the host's icon: one waits at a time and is
// shown on the next timer tick; a click on it starts the game's launcher.

#include <cstdint>
#include <functional>
#include <memory>

#include "Base/Text/String.h"
#include "Tray/Games/AppRegistry.h"

class TrayItem;

// One balloon waiting to be shown.
struct TrayBalloon {
  zm::String title;
  zm::String text;
  zm::String iconPath;
  // Seconds to wait before showing.
  std::uint32_t delay = 0;
  // Second of creation on the tick source.
  std::int64_t created = 0;
  zm::String logText;
  std::function<void()> onClick;
};

class GameBalloons {
 public:
  // icon: the host's icon now, or none (the balloon is then only logged);
  // startLauncher: what a click on a game's balloon does.
  GameBalloons(AppRegistry& registry, AppRegistry::TickSource ticks, std::function<TrayItem*()> icon,
               std::function<void(const zm::String& locUid)> startLauncher);

  // Replaces the waiting balloon with one about the game; cause and detail
  // are for the log.
  void ShowAppBalloon(const zm::String& cause, const zm::String& locUid, const zm::String& text,
                      const zm::String& detail);
  // On the timer: shows the waiting balloon once its delay has passed.
  void ShowDue();
  // The user clicked the balloon shown last.
  void OnClick();
  void Clear() { pending_.reset(); }
  const TrayBalloon* Pending() const { return pending_.get(); }

 private:
  bool pvt_show(const TrayBalloon& balloon);
  std::int64_t pvt_nowSeconds() const;

  AppRegistry& registry_;
  AppRegistry::TickSource ticks_;
  std::function<TrayItem*()> icon_;
  std::function<void(const zm::String&)> startLauncher_;
  std::unique_ptr<TrayBalloon> pending_;
  std::function<void()> clickHandler_;
};
