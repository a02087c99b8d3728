// The host's menu and what its items do, on a recorded notification area:
// the games and fixed items in order, names cut to fit, choices dispatched
// by position (stale ones dropped), a click while the menu is open, the
// About window, the exit confirmation, and which of two balloons shows.

#include <gtest/gtest.h>

#include "Platform/Messages/MessageIds.h"
#include "Tray/Processes/FolderOpener.h"
#include "Tray/HostWindow/TrayHostFixture.h"
#include "Tray/Icon/TrayItem.h"

namespace {

using zm::String;
using zm::testing::LogEntries;
using zm::testing::ScriptedDialogs;

class TrayMenuTest : public zm::testing::TrayHostFixture {
 protected:
  std::vector<String> Texts() {
    std::vector<String> texts;
    for (const auto& item : shell_.menu.items) texts.push_back(item.separator ? String(L"-") : item.text);
    return texts;
  }
  void Choose(std::size_t position) {
    Host().PostMessage(zm::impl::WM_MENUCOMMAND, position, shell_.menu.serial);
    loop_.DispatchPending();
  }
  void Click(std::intptr_t event = zm::impl::WM_RBUTTONUP) {
    Host().PostMessage(zm::platform::RegisterMessageId(TrayItem::kInteractionMessageName), 0, event);
    loop_.DispatchPending();
  }
};

TEST_F(TrayMenuTest, TheMenuListsTheGamesThenTheFixedItems) {
  Host();
  EXPECT_EQ(Texts(), (std::vector<String>{L"Learn more", L"-", L"Exit"}));
  const String a = AddInstallation("a");
  const String b = AddInstallation("b");
  Request first(L"sync", L"A", a);
  first.title = L"Sorvo";
  Request second(L"sync", L"B", b);
  second.title = String(70, L'x');
  ASSERT_EQ(Send(first), 1);
  ASSERT_EQ(Send(second), 1);
  settings_->debug_menu_items = true;
  Tick();
  const std::vector<String> texts = Texts();
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts[0], L"Sorvo");
  EXPECT_EQ(texts[1], String(63, L'x') + L"...");
  EXPECT_EQ(std::vector<String>(texts.begin() + 2, texts.end()),
            (std::vector<String>{L"-", L"Dump state", L"Open host location", L"-", L"Learn more", L"-", L"Exit"}));
  EXPECT_EQ(shell_.menu.items[0].id, L"A");
  // An unchanged menu is not handed over again.
  const int sets = shell_.menuSets;
  Tick(3);
  EXPECT_EQ(shell_.menuSets, sets);

  log_.Clear();
  Choose(3);
  EXPECT_NE(LogEntries(log_).at(0).find(L"AppRegistry State:\r\n"), std::wstring::npos);
  EXPECT_NE(LogEntries(log_).at(0).find(L"; locUid=B; "), std::wstring::npos);
  std::vector<String> opened;
  SetFolderOpenerForTesting([&opened](const String& folder) { opened.push_back(folder); });
  Choose(4);
  SetFolderOpenerForTesting(nullptr);
  EXPECT_EQ(opened.size(), 1u);
  // A separator, a position past the end and a choice in an older menu do nothing.
  log_.Clear();
  Choose(2);
  Choose(40);
  Host().PostMessage(zm::impl::WM_MENUCOMMAND, 0, shell_.menu.serial - 1);
  loop_.DispatchPending();
  EXPECT_TRUE(log_.Lines().empty());
  // A game's item starts its launcher as the user would.
  Choose(0);
  EXPECT_EQ(LogEntries(log_).at(0), L"User requested to start launcher for locUid=A");
}

TEST_F(TrayMenuTest, AClickWhileTheMenuIsOpenOpensItAgain) {
  Click();
  EXPECT_EQ(shell_.popups, 1);
  EXPECT_TRUE(Host().IsMenuOpen());
  // The desktop reports the menu shown; a second click closes and reopens it.
  Host().PostMessage(zm::impl::WM_INITMENUPOPUP);
  Click(zm::impl::WM_LBUTTONUP);
  EXPECT_EQ(shell_.cancels, 1);
  EXPECT_EQ(shell_.popups, 2);
  Host().PostMessage(zm::impl::WM_UNINITMENUPOPUP);
  loop_.DispatchPending();
  EXPECT_FALSE(Host().IsMenuOpen());
  // Broken games wait while the menu is open.
  const String root = AddInstallation("a");
  ASSERT_EQ(Send(Request(L"sync", L"A", root)), 1);
  SetState(L"A", [](AppState& s) { s.broken = true; });
  Host().PostMessage(zm::impl::WM_INITMENUPOPUP);
  Tick();
  EXPECT_TRUE(Host().Registry().IsRegistered(L"A"));
  Host().PostMessage(zm::impl::WM_UNINITMENUPOPUP);
  Tick();
  EXPECT_FALSE(Host().Registry().IsRegistered(L"A"));
}

TEST_F(TrayMenuTest, LearnMoreOpensOneAboutWindowRefreshedEverySecond) {
  Tick();
  Choose(0);
  EXPECT_EQ(dialogs_->abouts, 1);
  Choose(0);
  EXPECT_EQ(dialogs_->abouts, 1);
  auto about = std::static_pointer_cast<ScriptedDialogs::Window>(dialogs_->aboutWindow.lock());
  ASSERT_TRUE(about);
  EXPECT_EQ(about->broughtToFront, 1);
  Tick(2);
  EXPECT_EQ(about->refreshed, 2);
  const std::function<void()> closed = about->onClosed;
  about.reset();
  closed();
  EXPECT_EQ(Host().OpenAboutDialog(), nullptr);
  EXPECT_TRUE(dialogs_->aboutWindow.expired());

  // Without windows the host says so.
  settings_->about_menu_item = false;
  Tick();
  EXPECT_EQ(Texts(), std::vector<String>{L"Exit"});
}

TEST_F(TrayMenuTest, ExitAsksFirst) {
  Tick();
  Choose(2);
  ASSERT_EQ(dialogs_->exits, 1);
  Choose(2);
  EXPECT_EQ(dialogs_->exits, 1);
  dialogs_->exitAnswer(false);
  EXPECT_EQ(Host().OpenExitDialog(), nullptr);
  Tick();
  EXPECT_FALSE(Host().IsDestroyed());

  Choose(2);
  ASSERT_EQ(dialogs_->exits, 2);
  dialogs_->exitAnswer(true);
  EXPECT_EQ(LogEntries(log_).back(), L"User requested to close tray");
  loop_.DispatchPending();
  EXPECT_TRUE(Host().IsDestroyed());
}

TEST_F(TrayMenuTest, OfTwoBalloonsInOneSecondTheLaterShows) {
  const String a = AddInstallation("a");
  const String b = AddInstallation("b");
  for (const auto& [game, root] : {std::make_pair(L"A", a), std::make_pair(L"B", b)}) {
    ASSERT_EQ(Send(Request(L"sync", game, root, 2)), 1);
    SetState(game, [](AppState& s) { s.has_updates = true; });
  }
  for (const wchar_t* game : {L"A", L"B"}) {
    Request started(L"notify_started", game, game == String(L"A") ? a : b, 2);
    started.mode = 3;
    ASSERT_EQ(Send(started), 1);
  }
  Tick();
  std::vector<zm::impl::NotifyIconData> balloons;
  for (const auto& call : shell_.calls) {
    if (call.data.uFlags & zm::impl::NIF_INFO) balloons.push_back(call.data);
  }
  ASSERT_EQ(balloons.size(), 1u);
  EXPECT_EQ(balloons[0].szInfo, L"Installing updates...");
  log_.Clear();
  Click(zm::impl::NIN_BALLOONUSERCLICK);
  EXPECT_EQ(LogEntries(log_).at(0), L"User requested to start launcher for locUid=B");
}

}  // namespace
