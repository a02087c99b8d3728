// The icon's menu: the registered games (an item starts the game's
// launcher), optional diagnostic items, "Learn more" (the About window) and
// "Exit" (its confirmation). On this desktop the notification area opens
// the menu itself, so the host keeps the icon's menu current (every second)
// and learns from it when it opens, closes and what was chosen.

#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Platform/Messages/MessageIds.h"
#include "Tray/Processes/FolderOpener.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/HostWindow/MainWndStub.h"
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

void MainWndStub::BuildContextMenu(TrayMenu& menu) {
  menuHandlers_.clear();
  menu.items.clear();
  auto add = [&](TrayMenuItem item, std::function<void()> handler) {
    menu.items.push_back(std::move(item));
    menuHandlers_.push_back(std::move(handler));
  };
  bool anyGame = false;
  for (const String& locUid : registry_->GetOrderedLocUids()) {
    String title = registry_->GetDisplayName(locUid);
    if (title.size() > kMenuTitleLimit) title = title.substr(0, kMenuTitleLimit) + L"...";
    TrayMenuItem item = TextItem(title, locUid);
    String icon;
    {
      auto apps = KnownApps::Instance();
      icon = GetGameIconPath(*apps, registry_->GetAppInfo(locUid).key);
    }
    if (iconCache_) item.bitmap = iconCache_->GetMenuBitmap(icon, kSmallIconSize, kSmallIconSize);
    add(item, [this, locUid] { pvt_runUserLauncher(locUid); });
    anyGame = true;
  }
  if (anyGame) add(Separator(), nullptr);
  const TraySettings& settings = TraySettings::Instance();
  if (settings.debug_menu_items) {
    add(TextItem(L"Dump state", L"dump"), [this] { OnMenuDumpState(); });
    add(TextItem(L"Open host location", L"host"), [this] { OnMenuOpenHostLocation(); });
    add(Separator(), nullptr);
  }
  if (settings.about_menu_item) {
    add(TextItem(zm::utils::GetTrayText(L"MENU_ITEM_TEXT_ABOUT"), L"about"), [this] { ShowAboutDialog(); });
    add(Separator(), nullptr);
  }
  add(TextItem(zm::utils::GetTrayText(L"MENU_ITEM_TEXT_EXIT"), L"exit"), [this] { OnMenuExit(); });
}

void MainWndStub::pvt_refreshMenu() {
  if (!shell_ || destroyed_) return;
  TrayMenu menu;
  BuildContextMenu(menu);
  if (menu.items == menu_.items) return;
  // Choices made in an older menu name other positions: they are dropped.
  menu.serial = menu_.serial + 1;
  menu_ = std::move(menu);
  shell_->SetMenu(menu_, window_->Ref());
}

void MainWndStub::ShowContextMenu() {
  if (!shell_ || destroyed_) return;
  if (menuOpen_) {
    // Closed here, opened again at the pointer where the user clicked now.
    shell_->CancelMenu();
    PostMessage(reopenMenuMessage_);
    return;
  }
  menuOpen_ = true;
  pvt_refreshMenu();
  if (!shell_->PopupMenu()) menuOpen_ = false;
}

void MainWndStub::OnReopenContextMenu() {
  menuOpen_ = false;
  ShowContextMenu();
}

void MainWndStub::OnMenuCommand(std::uint32_t position, std::uint32_t serial) {
  if (serial != menu_.serial || position >= menuHandlers_.size() || !menuHandlers_[position]) return;
  const std::function<void()> handler = menuHandlers_[position];
  handler();
}

void MainWndStub::OnMenuDumpState() { WriteLog(LOG_INFO, registry_->DumpState()); }

void MainWndStub::OnMenuOpenHostLocation() {
  ShellOpenFolder(String(zm::utils::LauncherPaths::Instance().Get(L"WORKING_DIR")));
}

void MainWndStub::ShowAboutDialog() {
  if (aboutDialog_) {
    aboutDialog_->BringToFront();
    return;
  }
  aboutDialog_ = services_.dialogs->CreateAboutDialog(*registry_, iconCache_.get(), services_.versionText,
                                                      [this] { OnAboutDialogClosed(); });
  if (!aboutDialog_) LogInternalError(L"About dialog creation failed");
}

void MainWndStub::OnAboutDialogClosed() { aboutDialog_.reset(); }

void MainWndStub::OnMenuExit() {
  if (exitDialog_) {
    exitDialog_->BringToFront();
    return;
  }
  exitDialog_ = services_.dialogs->CreateExitDialog(iconCache_.get(), [this](bool confirmed) {
    OnExitConfirmed(confirmed);
  });
}

void MainWndStub::OnExitConfirmed(bool confirmed) {
  pvt_releaseExitDialog();
  if (!confirmed) return;
  WriteLog(LOG_INFO, L"User requested to close tray");
  PostMessage(zm::platform::kCloseMessage);
}

void MainWndStub::pvt_releaseExitDialog() { exitDialog_.reset(); }
