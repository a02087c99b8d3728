#pragma once
// The installation alert: a small window near the taskbar that names a game
// with updates, counts down to the automatic start of the update and offers
// "Update" now or "Postpone" by a delay chosen from a list. It decides
// nothing itself: it ends with a result that the scheduler fetches once a
// second. This is the alert's logic and texts; a view, when there is a
// desktop, draws the window and reports its buttons. Without a view the
// alert is a window nobody sees, which runs out its countdown.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Base/Text/String.h"
#include "Tray/Dialogs/MeasureControlText.h"
#include "Tray/Dialogs/TrayDialogs.h"

class AppRegistry;
class IconCache;

class InstallAlertDialog : public InstallAlert {
 public:
  // Milliseconds that count time asleep.
  using TickSource = std::function<std::uint64_t()>;

  // The edge of the screen the taskbar stands at.
  enum class TaskbarEdge { kLeft, kTop, kRight, kBottom };

  class View {
   public:
    virtual ~View() = default;
    // Creates the window from the model's texts.
    virtual void Create() = 0;
    virtual void SetCountdownText(const zm::String& text) = 0;
    // Places the window with PlaceNearTaskbar, shows it and draws the
    // user's eye to it.
    virtual void Show() = 0;
    virtual void Destroy() = 0;
  };

  // The countdown starts now with the tray setting alert_countdown; delays:
  // the postpone choices in seconds (the configuration's list).
  InstallAlertDialog(AppRegistry& registry, IconCache* icons, const zm::String& locUid, TickSource ticks,
                     std::vector<std::int32_t> delays);
  ~InstallAlertDialog() override;
  InstallAlertDialog(const InstallAlertDialog&) = delete;
  InstallAlertDialog& operator=(const InstallAlertDialog&) = delete;

  // The view is the alert's from here on; it reports its buttons and the
  // end of its window to this model.
  void SetView(std::unique_ptr<View> view) { view_ = std::move(view); }

  // InstallAlert.
  zm::String GetLocUid() const override { return locUid_; }
  // Creates the window (the countdown may end it at once), then places,
  // shows and flashes it.
  void Show() override;
  void Tick() override;
  int GetResult(std::int32_t& delay) override;

  // The buttons.
  void OnUpdate();
  // index: the chosen entry of the delay list.
  void OnPostpone(int index);

  // Texts and choices for the view.
  zm::String Caption() const;
  zm::String UpdatesFoundText() const;
  zm::String CountdownText() const { return pvt_formatTimeToStart(); }
  zm::String IconPath() const;
  const std::vector<zm::String>& DelayTexts() const { return delayTexts_; }
  int DelayIndex() const { return delay_index_; }
  bool HasWindow() const { return window_; }

  // "1 h30 min" for 5400 with the English texts; empty for 0.
  static zm::String FormatDelay(std::int32_t seconds);
  // Where the window's top-left corner goes: 15 pixels in from the two work
  // area edges beside the taskbar. No edge: an internal-error line, and
  // nothing (the view centres the window).
  static std::optional<std::pair<int, int>> PlaceNearTaskbar(std::optional<TaskbarEdge> edge, const TextRect& workArea,
                                                            int width, int height);

 private:
  std::int64_t pvt_nowSeconds() const { return static_cast<std::int64_t>(ticks_() / 1000); }
  zm::String pvt_formatTimeToStart() const;
  void pvt_updateCountdown();
  void pvt_fillDelayCombo();
  void pvt_destroyWindow();

  AppRegistry& registry_;
  IconCache* icon_cache_;
  zm::String locUid_;
  TickSource ticks_;
  int result_ = kClosed;
  std::int64_t countdown_start_ = 0;
  std::int64_t countdown_ = 0;
  std::vector<std::int32_t> delays_;
  std::vector<zm::String> delayTexts_;
  int delay_index_ = 0;
  bool window_ = false;
  std::unique_ptr<View> view_;
};
