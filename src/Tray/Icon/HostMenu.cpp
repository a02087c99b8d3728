/*
 * Turns the registered games into the icon's menu and carries out what the user picks there.
 * Refresh builds a fresh menu, compares it with the current one and passes it to the shell under a
 * new serial only when the items differ. A choice comes back through OnCommand as a position and a
 * serial, and the position selects the handler that pvt_build stored beside the item. The About
 * and Exit windows are held here, one of each at a time, and their callbacks clear the pointer so
 * that the next request creates a new window.
 */
#include "Tray/Icon/HostMenu.h"

#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Tray/Processes/FolderOpener.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/Diagnostics/TrayLog.h"
#include "Tray/Settings/TraySettings.h"
#include "Tray/Settings/TrayTexts.h"

using zm::String;
using zm::impl::TrayMenu;
using zm::impl::TrayMenuItem;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

constexpr std::size_t kMenuTitleLimit = 63;

TrayMenuItem TextItem(const String& text, const String& id) {
  TrayMenuItem item;
  item.text = text;
  item.id = id;
  return item;
}

TrayMenuItem Separator() {
  TrayMenuItem item;
  item.separator = true;
  return item;
}

}  // namespace

HostMenu::HostMenu(AppRegistry& registry, std::shared_ptr<TrayDialogs> dialogs, String versionText,
                   zm::platform::WindowRef window, Hooks hooks)
    : registry_(registry),
      dialogs_(std::move(dialogs)),
      versionText_(std::move(versionText)),
      window_(std::move(window)),
      hooks_(std::move(hooks)) {}

HostMenu::~HostMenu() {
  // The windows' callbacks capture this, so the windows are let go before the members those
  // callbacks use.
  aboutDialog_.reset();
  exitDialog_.reset();
  handlers_.clear();
}

void HostMenu::pvt_build(TrayMenu& menu) {
  handlers_.clear();
  menu.items.clear();
  // Pushes item and handler together, so a position in menu.items is the same position in
  // handlers_; separators take an empty handler to keep the two in step.
  auto add = [&](TrayMenuItem item, std::function<void()> handler) {
    menu.items.push_back(std::move(item));
    handlers_.push_back(std::move(handler));
  };
  bool anyGame = false;
  IconCache* icons = hooks_.icons();
  for (const String& locUid : registry_.GetOrderedLocUids()) {
    String title = registry_.GetDisplayName(locUid);
    // A title of 63 units stays whole; one of 70 becomes its first 63 plus the dots, 66 in all.
    if (title.size() > kMenuTitleLimit) title = title.substr(0, kMenuTitleLimit) + L"...";
    TrayMenuItem item = TextItem(title, locUid);
    String icon;
    {
      auto apps = KnownApps::Instance();
      icon = GetGameIconPath(*apps, registry_.GetAppInfo(locUid).key);
    }
    // Without a cache the bitmap stays 0; once there is one, the changed bitmap makes the items
    // differ and Refresh sends the menu again.
    if (icons) item.bitmap = icons->GetMenuBitmap(icon, kSmallIconSize, kSmallIconSize);
    add(item, [this, locUid] { hooks_.startLauncher(locUid); });
    anyGame = true;
  }
  if (anyGame) add(Separator(), nullptr);
  const TraySettings& settings = TraySettings::Instance();
  if (settings.debug_menu_items) {
    add(TextItem(L"Dump state", L"dump"), [this] { pvt_dumpState(); });
    add(TextItem(L"Open host location", L"host"), [this] { pvt_openHostLocation(); });
    add(Separator(), nullptr);
  }
  if (settings.about_menu_item) {
    add(TextItem(zm::utils::GetTrayText(L"MENU_ITEM_TEXT_ABOUT"), L"about"), [this] { ShowAboutDialog(); });
    add(Separator(), nullptr);
  }
  add(TextItem(zm::utils::GetTrayText(L"MENU_ITEM_TEXT_EXIT"), L"exit"), [this] { OnExit(); });
}

void HostMenu::Refresh() {
  zm::impl::TrayShell* shell = hooks_.shell();
  if (!shell) return;
  TrayMenu menu;
  pvt_build(menu);
  // Only the items are compared, as the new menu's serial is still 0. With equal items the old
  // serial stays valid, and the handlers just rebuilt stand at the same positions.
  if (menu.items == menu_.items) return;
  // Choices made in an older menu name other positions: they are dropped.
  menu.serial = menu_.serial + 1;
  menu_ = std::move(menu);
  shell->SetMenu(menu_, window_);
}

void HostMenu::Show() {
  zm::impl::TrayShell* shell = hooks_.shell();
  if (!shell) return;
  if (open_) {
    // Closed here, opened again at the pointer where the user clicked now.
    shell->CancelMenu();
    hooks_.reopenLater();
    return;
  }
  open_ = true;
  Refresh();
  if (!shell->PopupMenu()) open_ = false;
}

void HostMenu::OnReopen() {
  // With open_ still set, Show would cancel and ask for another reopening instead of opening the
  // menu.
  open_ = false;
  Show();
}

void HostMenu::Cancel() {
  zm::impl::TrayShell* shell = hooks_.shell();
  if (open_ && shell) shell->CancelMenu();
}

void HostMenu::OnCommand(std::uint32_t position, std::uint32_t serial) {
  if (serial != menu_.serial || position >= handlers_.size() || !handlers_[position]) return;
  // Copied, because a handler that leads to a Refresh clears handlers_ while the function is still
  // running.
  const std::function<void()> handler = handlers_[position];
  handler();
}

void HostMenu::pvt_dumpState() { WriteLog(LOG_INFO, registry_.DumpState()); }

void HostMenu::pvt_openHostLocation() {
  ShellOpenFolder(String(zm::utils::LauncherPaths::Instance().Get(L"WORKING_DIR")));
}

void HostMenu::ShowAboutDialog() {
  if (aboutDialog_) {
    aboutDialog_->BringToFront();
    return;
  }
  aboutDialog_ = dialogs_->CreateAboutDialog(registry_, hooks_.icons(), versionText_, [this] { aboutDialog_.reset(); });
  if (!aboutDialog_) LogInternalError(L"About dialog creation failed");
}

void HostMenu::RefreshAboutDialog() {
  if (aboutDialog_) aboutDialog_->Refresh();
}

void HostMenu::DropWindows() {
  aboutDialog_.reset();
  exitDialog_.reset();
}

void HostMenu::OnExit() {
  if (exitDialog_) {
    exitDialog_->BringToFront();
    return;
  }
  exitDialog_ = dialogs_->CreateExitDialog(hooks_.icons(), [this](bool confirmed) { pvt_onExitConfirmed(confirmed); });
}

void HostMenu::pvt_onExitConfirmed(bool confirmed) {
  exitDialog_.reset();
  if (!confirmed) return;
  WriteLog(LOG_INFO, L"User requested to close tray");
  hooks_.close();
}
