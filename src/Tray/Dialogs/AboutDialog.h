#pragma once
// The About window: the tray updater's name and version, what it does, the
// registered games with their installation folders and the time of their
// last update check, and where the logs are. The folders are links that
// open in the desktop's file manager. While it is open the tray window
// refreshes it once a second, so that the game list follows the registry.
// This is the window's content and behaviour; a view draws it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Base/Text/String.h"
#include "Tray/Dialogs/MeasureControlText.h"
#include "Tray/Dialogs/TrayDialogs.h"

class AppRegistry;
class IconCache;

// One game of the list.
struct AboutStatusItem {
  zm::String locUid;
  zm::String title;
  bool up_to_date = true;
  zm::String root;
  std::optional<std::chrono::system_clock::time_point> last_check_time;

  bool operator==(const AboutStatusItem& other) const;
  bool operator!=(const AboutStatusItem& other) const { return !(*this == other); }
};

// One piece of a link control's text.
struct LinkLayoutItem {
  zm::String text;
  // "%s" for plain text, the anchor around a link's text otherwise.
  zm::String format;
  std::uint32_t draw_flags = 0;
  bool same_line = false;
  // What a click on the link names; empty for plain text.
  zm::String link;
};

// A link control's text once laid out: the mark-up (anchors around the
// links' texts), the same without anchors, the pieces as drawn, and the
// size it takes.
struct LinkLayout {
  zm::String markup;
  zm::String plain;
  std::vector<LinkLayoutItem> pieces;
  TextRect rect;
};

LinkLayoutItem MakeTextItem(const zm::String& text, std::uint32_t drawFlags, bool sameLine);
LinkLayoutItem MakeLinkItem(const zm::String& text, const zm::String& format, const zm::String& link);

// Fits the pieces into the rectangle line by line: each piece gets the room
// its line has left (none: it is left out).
LinkLayout LayoutLinks(const TextMetrics& metrics, const std::vector<LinkLayoutItem>& pieces, const TextRect& rect);

class AboutDialog : public ModelessDialog {
 public:
  // What a click on the log folder's link names.
  static constexpr wchar_t kLogLink[] = L"log";

  // The view: besides the window, it lays out and shows the list.
  class View : public DialogView {
   public:
    virtual void SetStatusList(const LinkLayout& layout) = 0;
  };

  AboutDialog(AppRegistry& registry, IconCache* icons, const zm::String& version, std::function<void()> closeHandler);
  ~AboutDialog() override;

  // Collects the games and lays the list out, with the view's font and the
  // list's rectangle; Refresh lays it out again the same way.
  LinkLayout LayoutStatusList(const TextMetrics& metrics, const TextRect& rect);
  LinkLayout LayoutLogLocation(const TextMetrics& metrics, const TextRect& rect) const;
  void Refresh() override;

  // A click (or Return) on a link of the game list or on the log folder.
  void OnStatusLinkClick(const zm::String& link);
  void OnLogLocationClick();
  // Opens an existing folder in the desktop's file manager.
  static void OpenFolder(const zm::String& path);

  zm::String Caption() const;
  // "<title> (<version>)".
  zm::String Header() const;
  zm::String Description() const;
  zm::String CloseButtonText() const;
  zm::String Copyright() const;
  const std::vector<AboutStatusItem>& Status() const { return status_; }
  bool StatusTruncated() const { return status_truncated_; }

  void SetView(std::unique_ptr<View> view) {
    view_ = view.get();
    ModelessDialog::SetView(std::move(view));
  }

 protected:
  void OnPostNcDestroy() override;

 private:
  std::vector<AboutStatusItem> pvt_collectStatus();
  LinkLayout pvt_fillStatusList(const TextMetrics& metrics, const TextRect& rect, std::vector<AboutStatusItem> list);
  bool pvt_statusChanged(const std::vector<AboutStatusItem>& list) const;
  static zm::String pvt_logFolder();

  AppRegistry& registry_;
  IconCache* icon_cache_;
  zm::String version_;
  std::function<void()> close_handler_;
  View* view_ = nullptr;
  std::map<zm::String, zm::String> link_targets_;
  std::vector<AboutStatusItem> status_;
  bool status_truncated_ = false;
  // Where the list was laid out last.
  const TextMetrics* list_metrics_ = nullptr;
  TextRect list_rect_;
};
