/*
 * Runs tray items against a shell that records each command with its data and can refuse chosen
 * ones. The kernel given to an item decides the record's size, version and flags, while the item
 * decides which commands are sent and in what order. Tests set the icon and tooltip fields, call
 * Update, ShowBalloon or Remove, and then read the recorded calls from front to back. An item that
 * is still added sends a delete when it is destroyed, so its lifetime affects the recorded calls.
 */
#include "Tray/Icon/TrayItem.h"

#include <gtest/gtest.h>

#include "Platform/Messages/MessageIds.h"
#include "Tray/Settings/TraySettings.h"
#include "support/LogCapture.h"
#include "support/Desktop/RecordingTrayShell.h"

namespace {

using namespace zm::impl;
using zm::String;
using zm::testing::RecordingTrayShell;

// Given to the kernels by hand, so that the records can be checked for exactly this callback
// message.
constexpr std::uint32_t kInteraction = 0xC0DE;

// Icons named by their size, so a test sees which one was asked for.
class SizedLoader : public IconLoader {
 public:
  // The handle is the width, plus 1000 for balloon.ico: common.ico at 16 gives 16, balloon.ico at
  // 32 gives 1032. Zero stands for an icon that could not be loaded.
  IconHandle LoadIcon(const String& name, int width, int) override {
    return name == L"missing" ? 0 : static_cast<IconHandle>(width + (name == L"balloon.ico" ? 1000 : 0));
  }
  void DestroyIcon(IconHandle) override {}
  BitmapHandle MakeMenuBitmap(IconHandle icon, int, int) override { return icon; }
  void DeleteBitmap(BitmapHandle) override {}
};

class TrayItemTest : public ::testing::Test {
 protected:
  template <typename Kernel>
  std::unique_ptr<TrayItem> Item() {
    // The caller owns the item, which ends with the test's body and so before the fixture's cache
    // and shell, which its final delete still needs.
    auto item = std::make_unique<TrayItem>(cache_, shell_, std::make_unique<Kernel>(zm::platform::WindowRef(),
                                                                                   kInteraction));
    item->icon = L"icons/common.ico";
    item->tooltip = L"Velmora Game Updater";
    return item;
  }

  SizedLoader loader_;
  // Built on loader_, which must therefore be declared first.
  IconCache cache_{loader_};
  RecordingTrayShell shell_;
  zm::testing::LogCapture log_;
};

TEST_F(TrayItemTest, EachGenerationFillsTheRecordItsWay) {
  // One row for each kernel. The last two differ only in addState: 1 adds the icon hidden, 0 adds
  // it without the hidden state.
  struct {
    std::unique_ptr<TrayItemKernel> kernel;
    std::uint32_t size, version, addFlags, addState, balloonFlags, balloonInfoFlags;
    IconHandle balloonIcon, balloonBigIcon;
  } cases[] = {
      {std::make_unique<TrayItemKernel_XP>(zm::platform::WindowRef(), kInteraction), 952, 3, 0x09, 1, 0x1B, 0x04, 16, 0},
      {std::make_unique<TrayItemKernel_VistaOrLater>(zm::platform::WindowRef(), kInteraction), 956, 4, 0x89, 1, 0x99,
       0x24, 0, 1032},
      {std::make_unique<TrayItemKernel_Win8OrLater>(zm::platform::WindowRef(), kInteraction), 956, 4, 0x89, 0, 0x99,
       0x24, 0, 1032},
  };
  for (auto& c : cases) {
    // The size alone would not tell the last two rows apart; this gives 9521, 9561 and 9560.
    SCOPED_TRACE(c.size * 10 + c.addState);
    shell_.calls.clear();
    {
      // The item has its own block so that the delete from its destructor is recorded before the
      // calls are counted. Update is never called: ShowBalloon has to add and show the icon
      // itself.
      TrayItem item(cache_, shell_, std::move(c.kernel));
      item.icon = L"icons/common.ico";
      ASSERT_TRUE(item.ShowBalloon(L"Title", L"Text", L"balloon.ico"));
    }
    // Add hidden (not on newer systems), set the version, show, the balloon, and delete on the way out.
    ASSERT_EQ(shell_.calls.size(), 5u);
    const std::uint32_t commands[] = {NIM_ADD, NIM_SETVERSION, NIM_MODIFY, NIM_MODIFY, NIM_DELETE};
    for (std::size_t i = 0; i < 5; ++i) {
      const NotifyIconData& data = shell_.calls[i].data;
      EXPECT_EQ(shell_.calls[i].command, commands[i]);
      EXPECT_EQ(data.cbSize, c.size);
      EXPECT_EQ(data.uVersion, c.version);
      EXPECT_EQ(data.uCallbackMessage, kInteraction);
      EXPECT_EQ(data.uID, 0u);
      EXPECT_EQ(data.dwStateMask, NIS_HIDDEN);
    }
    EXPECT_EQ(shell_.calls[0].data.uFlags, c.addFlags);
    EXPECT_EQ(shell_.calls[0].data.dwState, c.addState);
    const NotifyIconData& shown = shell_.calls[2].data;
    EXPECT_EQ(shown.uFlags, c.addFlags | NIF_ICON | NIF_TIP);
    // With NIS_HIDDEN in the mask, a state of 0 clears the hidden bit, so an icon added hidden
    // appears only once its image and tip are sent.
    EXPECT_EQ(shown.dwState, 0u);
    EXPECT_EQ(shown.hIcon, 16u);  // the small icon, whatever the kernel
    const NotifyIconData& balloon = shell_.calls[3].data;
    EXPECT_EQ(balloon.uFlags, c.balloonFlags);
    EXPECT_EQ(balloon.dwInfoFlags, c.balloonInfoFlags);
    // The XP kernel sends the item's own icon, 16; balloon.ico at that size would be 1016. The
    // newer kernels leave hIcon at 0 and pass balloon.ico at 32 pixels, 1032, in hBalloonIcon.
    EXPECT_EQ(balloon.hIcon, c.balloonIcon);
    EXPECT_EQ(balloon.hBalloonIcon, c.balloonBigIcon);
    EXPECT_EQ(balloon.szInfoTitle, L"Title");
    EXPECT_EQ(balloon.szInfo, L"Text");
  }
}

TEST_F(TrayItemTest, ThisSystemIsTheNewestGeneration) {
  TrayItem item(cache_, shell_, zm::platform::WindowRef());
  EXPECT_NE(dynamic_cast<const TrayItemKernel_Win8OrLater*>(&item.Kernel()), nullptr);
  EXPECT_EQ(item.Kernel().uCallbackMessage, zm::platform::RegisterMessageId(L"ZMLT_ON_TRAY_ITEM_INTERACTION"));
}

TEST_F(TrayItemTest, TextsAreCutToTheirFields) {
  auto item = Item<TrayItemKernel_Win8OrLater>();
  // The first row just fits and stays whole. The second is too long and ends in three dots within
  // the limit: a tip of 130 keeps 124 characters plus 3, a title of 64 keeps 60 plus 3, a text of
  // 256 keeps 252 plus 3.
  const struct {
    std::size_t tip, title, text;
    std::size_t tipShown, titleShown, textShown;
  } cases[] = {{127, 63, 255, 127, 63, 255}, {130, 64, 256, 127, 63, 255}};
  for (const auto& c : cases) {
    shell_.calls.clear();
    item->tooltip = String(c.tip, L't');
    ASSERT_TRUE(item->Update());
    ASSERT_TRUE(item->ShowBalloon(String(c.title, L'h'), String(c.text, L'b'), L"balloon.ico"));
    // Read from the back, because the first round also adds the icon and so makes more calls than
    // the second. With the icon in place the balloon is one call, and the tooltip is in the one
    // before it.
    const auto& shown = shell_.calls[shell_.calls.size() - 2].data;
    const auto& balloon = shell_.calls.back().data;
    const String tip = shown.szTip;
    const String title = balloon.szInfoTitle;
    const String text = balloon.szInfo;
    EXPECT_EQ(tip.size(), c.tipShown);
    EXPECT_EQ(title.size(), c.titleShown);
    EXPECT_EQ(text.size(), c.textShown);
    const bool cut = c.tip > 127;
    EXPECT_EQ(tip.substr(124), cut ? L"..." : L"ttt");
    EXPECT_EQ(title.substr(60), cut ? L"..." : L"hhh");
    EXPECT_EQ(text.substr(252), cut ? L"..." : L"bbb");
  }
}

TEST_F(TrayItemTest, RefusalsAreTracedAndRetried) {
  auto item = Item<TrayItemKernel_VistaOrLater>();
  // Removing an icon that was never added succeeds without asking the shell.
  EXPECT_TRUE(item->Remove());
  EXPECT_TRUE(shell_.calls.empty());

  shell_.refused = {NIM_ADD};
  EXPECT_FALSE(item->Update());
  EXPECT_FALSE(item->IsAdded());
  EXPECT_FALSE(item->ShowBalloon(L"t", L"x", L"balloon.ico"));
  // One warning from Update and one from ShowBalloon: each tries the add again after the earlier
  // refusal.
  EXPECT_EQ(log_.Count(L"WARNING:\tInternal error. Shell_NotifyIcon failed. Error(0x800705b4): "), 2);
  // The trace writes flags in decimal: 137 is the 0x89 this kernel uses for its add.
  EXPECT_TRUE(log_.Has(L"; Trace: cmd=ADD(0); cbSize=956; uVersion=4; uFlags=137; hIcon=0; hBalloonIcon=0; "
                       L"dwState=1; dwStateMask=1; dwInfoFlags=0\r\n"));

  // The taskbar came back without the icon: the delete fails, the next update adds it again.
  shell_.refused = {NIM_DELETE};
  ASSERT_TRUE(item->Update());
  log_.Clear();
  // Remove reports success and forgets the icon even though the shell refused the delete.
  // Otherwise the next Update would try to modify an icon the taskbar no longer has.
  EXPECT_TRUE(item->Remove());
  EXPECT_EQ(log_.Count(L"; Trace: cmd=DELETE(2); cbSize=956"), 1);
  shell_.calls.clear();
  ASSERT_TRUE(item->Update());
  EXPECT_EQ(shell_.calls.front().command, NIM_ADD);
  // A command without a name of its own is shown as ADD, and the number in brackets tells it from
  // a real one.
  EXPECT_EQ(NotifyCommandText(9), L"ADD(9)");
  EXPECT_EQ(NotifyCommandText(4), L"SETVERSION(4)");
  // Lets the item's last delete through when it goes out of scope.
  shell_.refused.clear();
}

}  // namespace
