/*
 * Supplies the texts, link layouts and click actions of the about dialog. LayoutStatusList takes a
 * snapshot of the registered games, turns it into text and link pieces and lets LayoutLinks fit
 * them to the width; it also keeps the metrics and rectangle. Refresh takes a new snapshot and, if
 * the displayed part would differ, lays the list out again with those kept values and passes it to
 * the view. Clicks on a game's link go through link_targets_, which is rebuilt with each status
 * layout, to OpenFolder.
 */
#include "Tray/Dialogs/AboutDialog.h"

#include <algorithm>

#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Platform/Time/LocalTime.h"
#include "Tray/Games/AppRegistry.h"
#include "Tray/Processes/FolderOpener.h"
#include "Tray/Settings/TraySettings.h"
#include "Tray/Settings/TrayTexts.h"

using zm::String;
using zm::utils::GetTrayText;
using namespace zm::impl;

namespace {

String WithoutLongPathPrefix(String path) {
  path.TrimLeft(L"\\?");
  return path;
}

}  // namespace

bool AboutStatusItem::operator==(const AboutStatusItem& other) const {
  return up_to_date == other.up_to_date && last_check_time == other.last_check_time && locUid == other.locUid &&
         title == other.title && root == other.root;
}

LinkLayoutItem MakeTextItem(const String& text, std::uint32_t drawFlags, bool sameLine) {
  LinkLayoutItem item;
  item.text = text;
  // The text is an argument and not the format itself, so a percent sign in a game title stays as
  // it is.
  item.format = L"%s";
  item.draw_flags = drawFlags;
  item.same_line = sameLine;
  return item;
}

LinkLayoutItem MakeLinkItem(const String& text, const String& format, const String& link) {
  LinkLayoutItem item;
  item.text = text;
  item.format = format;
  item.draw_flags = DT_PATH_ELLIPSIS | DT_END_ELLIPSIS;
  item.same_line = true;
  item.link = link;
  return item;
}

LinkLayout LayoutLinks(const TextMetrics& metrics, const std::vector<LinkLayoutItem>& pieces, const TextRect& rect) {
  LinkLayout layout;
  const int width = rect.Width();
  // Width left on the current line. Of 200 units, a title 120 wide leaves 80 for the pieces that
  // share its line; once nothing is left, they are skipped until a piece starts a new line.
  int room = width;
  for (const LinkLayoutItem& piece : pieces) {
    if (!piece.same_line) room = width;
    if (room <= 0) continue;
    LinkLayoutItem drawn = piece;
    TextRect measured{0, 0, room, 0};
    MeasureControlText(piece.draw_flags, metrics, drawn.text, measured);
    if (!layout.markup.empty() && !piece.same_line) {
      layout.markup += L"\n";
      layout.plain += L"\n";
    }
    layout.markup += String::Format(piece.format.c_str(), drawn.text);
    layout.plain += drawn.text;
    room -= measured.Width();
    layout.pieces.push_back(drawn);
  }
  String plain = layout.plain;
  layout.rect = rect;
  MeasureControlText(0, metrics, plain, layout.rect);
  return layout;
}

AboutDialog::AboutDialog(AppRegistry& registry, IconCache* icons, const String& version,
                         std::function<void()> closeHandler)
    : registry_(registry), icon_cache_(icons), version_(version), close_handler_(std::move(closeHandler)) {}

AboutDialog::~AboutDialog() {
  // Cleared first, so that an OnPostNcDestroy during the teardown finds no handler and doesn't
  // call back into the owner.
  close_handler_ = nullptr;
  pvt_destroyQuietly();
}

void AboutDialog::OnPostNcDestroy() {
  // Called through a copy, because releasing the dialog destroys close_handler_ while the handler
  // is still running.
  const std::function<void()> handler = close_handler_;
  // Last: the owner may release this dialog.
  if (handler) handler();
}

String AboutDialog::Caption() const { return GetTrayText(L"ZMU_APP_TITLE"); }
String AboutDialog::Header() const { return String::Format(L"%s (%s)", Caption(), version_); }
String AboutDialog::Description() const { return GetTrayText(L"DIALOG_ABOUT_PRODUCT_DESCRIPTION"); }
String AboutDialog::CloseButtonText() const { return GetTrayText(L"DIALOG_ABOUT_BUTTON_OK"); }
String AboutDialog::Copyright() const { return GetTrayText(L"ZMU_COPYRIGHT"); }

String AboutDialog::pvt_logFolder() {
  return String::Format(L"%s/%s", String(zm::utils::LauncherPaths::Instance().Get(L"WORKING_DIR")), String(L"logs"));
}

std::vector<AboutStatusItem> AboutDialog::pvt_collectStatus() {
  std::vector<AboutStatusItem> list;
  for (const String& locUid : registry_.GetOrderedLocUids()) {
    const AppInfo info = registry_.GetAppInfo(locUid);
    const AppState state = registry_.GetAppState(locUid);
    AboutStatusItem item;
    item.locUid = locUid;
    item.title = info.title;
    item.up_to_date = !state.has_updates;
    item.root = WithoutLongPathPrefix(info.root);
    item.last_check_time = state.last_check_time;
    list.push_back(item);
  }
  return list;
}

LinkLayout AboutDialog::pvt_fillStatusList(const TextMetrics& metrics, const TextRect& rect,
                                           std::vector<AboutStatusItem> list) {
  link_targets_.clear();
  status_.clear();
  // A negative setting counts as 0; cast directly, it would become a huge limit.
  const auto limit = static_cast<std::size_t>(std::max(TraySettings::Instance().about_list_limit, 0));
  status_truncated_ = list.size() > limit;
  if (list.size() > limit) list.resize(limit);
  status_ = list;

  std::vector<LinkLayoutItem> pieces;
  pieces.push_back(MakeTextItem(GetTrayText(L"DIALOG_ABOUT_STATUS_LIST_TITLE"), 0, false));
  for (const AboutStatusItem& item : status_) {
    pieces.push_back(MakeTextItem(item.title, DT_END_ELLIPSIS, false));
    pieces.push_back(MakeTextItem(L": ", 0, true));
    // The map's size before the insertion serves as the id, giving "0", "1" and so on. The full
    // root is stored under it, so a click doesn't depend on the text drawn.
    const String id = String::Format(L"%u", static_cast<std::uint32_t>(link_targets_.size()));
    link_targets_[id] = item.root;
    pieces.push_back(MakeLinkItem(item.root, L"<a id=\"" + id + L"\">%s</a>", id));
    String checked;
    if (item.last_check_time) {
      const zm::platform::LocalTime local = zm::platform::ToLocalTime(*item.last_check_time);
      checked = String::Format(GetTrayText(L"DIALOG_ABOUT_STATUS_TEMPLATE_CHECKTIME").c_str(),
                               String::Format(L"%02d:%02d", local.hour, local.minute));
    }
    // Added even when empty, so a game without a check time still takes two lines.
    pieces.push_back(MakeTextItem(checked, DT_END_ELLIPSIS, false));
  }
  // Adds two empty lines per missing game, so the number of lines stays the same as games come and
  // go. With a limit of 5 and 2 games, 6 empty lines follow; heading, games, filler and last line
  // make 12.
  for (std::size_t missing = status_.size(); missing < limit; ++missing) {
    pieces.push_back(MakeTextItem(String(), 0, false));
    pieces.push_back(MakeTextItem(String(), 0, false));
  }
  pieces.push_back(MakeTextItem(status_truncated_ ? String(L"...") : String(), DT_END_ELLIPSIS, false));
  return LayoutLinks(metrics, pieces, rect);
}

LinkLayout AboutDialog::LayoutStatusList(const TextMetrics& metrics, const TextRect& rect) {
  // Only the address is kept, so the metrics must stay alive for as long as Refresh can use them.
  list_metrics_ = &metrics;
  list_rect_ = rect;
  return pvt_fillStatusList(metrics, rect, pvt_collectStatus());
}

LinkLayout AboutDialog::LayoutLogLocation(const TextMetrics& metrics, const TextRect& rect) const {
  return LayoutLinks(metrics,
                     {MakeTextItem(GetTrayText(L"DIALOG_ABOUT_LOG_LOCATION"), 0, false), MakeTextItem(L" ", 0, true),
                      MakeLinkItem(pvt_logFolder(), L"<a>%s</a>", kLogLink)},
                     rect);
}

bool AboutDialog::pvt_statusChanged(const std::vector<AboutStatusItem>& list) const {
  const auto limit = static_cast<std::size_t>(std::max(TraySettings::Instance().about_list_limit, 0));
  // Compares just what is displayed: with a limit of 3, going from 4 games to 5 changes nothing if
  // the first three are equal, while going from 3 to 4 does, because the trailing "..." appears.
  if (std::min(list.size(), limit) != status_.size()) return true;
  if ((list.size() > limit) != status_truncated_) return true;
  for (std::size_t i = 0; i < status_.size(); ++i) {
    if (list[i] != status_[i]) return true;
  }
  return false;
}

void AboutDialog::Refresh() {
  // The view's font goes with its window.
  if (!HasWindow()) return;
  std::vector<AboutStatusItem> list = pvt_collectStatus();
  if (!pvt_statusChanged(list) || !list_metrics_) return;
  const LinkLayout layout = pvt_fillStatusList(*list_metrics_, list_rect_, std::move(list));
  if (view_) view_->SetStatusList(layout);
}

void AboutDialog::OnStatusLinkClick(const String& link) {
  const auto found = link_targets_.find(link);
  // An unknown id gives an empty path, which OpenFolder ignores.
  OpenFolder(found == link_targets_.end() ? String() : found->second);
}

void AboutDialog::OnLogLocationClick() { OpenFolder(pvt_logFolder()); }

void AboutDialog::OpenFolder(const String& path) {
  bool isFolder = false;
  // Checked at the click, since a folder may have gone after the list was laid out; a path that
  // names a file isn't opened either.
  if (path.empty() || !zm::utils::SysPathExists(path.c_str(), &isFolder) || !isFolder) return;
  ShellOpenFolder(path);
}
