// The launcher's registered window messages: every name, spelled as the
// plug-ins and the shell spell it, has its own number, the one any other
// registration of the name gets; texts travel in blocks laid out in
// characters; and a message window hands each payload to its handler in
// the order of posting.

#include <gtest/gtest.h>

#include <cwchar>
#include <set>
#include <thread>

#include "Launcher/Html/HtmlViewMessages.h"
#include "Launcher/Page/PostCmd.h"
#include "Platform/Messages/MessageLoop.h"
#include "Platform/Messages/MessageText.h"
#include "Platform/Messages/MessageWindow.h"
#include "Update/Notices/LauncherMessages.h"

namespace {

// A registered name beside the number the launcher's headers hold for it, so that the two can be
// checked against each other.
struct Named {
  const wchar_t* name;
  std::uint32_t id;
};

// The text is made from the identifier as it is spelled, so the name and the number cannot drift
// apart in the table. A message whose registered name differs from its identifier needs a
// hand-written entry, as the taskbar one has.
#define ZM_NAMED(id) \
  Named { L## #id, id }

const Named kCatalogue[] = {
    // The launcher's events, in their order.
    ZM_NAMED(ZM_ON_RESTART_LAUNCHER_EVT), ZM_NAMED(ZM_ON_SET_DYNCONT_EVT), ZM_NAMED(ZM_ON_SET_DYNCONT_HTML_EVT),
    ZM_NAMED(ZM_ON_SET_CAROUSEL_EVT), ZM_NAMED(ZM_ON_SET_STATUS_MSG_EVT), ZM_NAMED(ZM_ON_SET_STATUS_ICON_EVT),
    ZM_NAMED(ZM_ON_SET_PROGRESSBAR_EVT), ZM_NAMED(ZM_ON_SET_PROGRESSBUTTON_EVT), ZM_NAMED(ZM_ON_SET_LAUNCHBUTTON_EVT),
    ZM_NAMED(ZM_ON_SET_LAUNCHBUTTON_ENABLED_EVT), ZM_NAMED(ZM_ON_CLOSE_CLIENT_ALERT),
    ZM_NAMED(ZM_ON_UPDATE_CONTENT_LIST_EVT), ZM_NAMED(ZM_ON_APPEND_LANG), ZM_NAMED(ZM_ON_SELECT_LANG),
    ZM_NAMED(ZM_ON_SET_OPT_DISPLAY_SEEDING_MODE), ZM_NAMED(ZM_ON_SET_OPT_SEEDING_MODE),
    ZM_NAMED(ZM_ON_SET_OPT_AUTOUPDATE_TYPE), ZM_NAMED(ZM_ON_SET_OPT_TORRENT_PORT),
    ZM_NAMED(ZM_ON_SET_OPT_DOWNLOADING_SPEED_LIMIT), ZM_NAMED(ZM_WM_SET_OPT_WINDOWN_SCALING),
    ZM_NAMED(ZM_WM_SET_OPT_PRELOAD_STATE), ZM_NAMED(ZM_ON_SET_UPDATE_URL), ZM_NAMED(ZM_ON_SHOW_MESSAGEBOX),
    ZM_NAMED(ZM_ON_SHOW_TRACKABLE_MESSAGEBOX), ZM_NAMED(ZM_ON_HIDE_TRACKABLE_MESSAGEBOX),
    ZM_NAMED(ZM_ON_SHOW_RESTARTMSG), ZM_NAMED(ZM_ON_CLOSE_RESTARTMSG), ZM_NAMED(ZM_ON_SET_LAUNCH_COUNT),
    ZM_NAMED(ZM_ON_SET_DISABLE_FLAGS), ZM_NAMED(ZM_ON_CLIENT_PROCESS_TERMINATED), ZM_NAMED(ZM_ON_SET_APPLICATION_ICON),
    ZM_NAMED(ZM_ON_CLOSE_LAUNCHER), ZM_NAMED(ZM_ON_RESTART_RETRY_TIMER), ZM_NAMED(ZM_ON_RETRY_TIMER_EXPIRED),
    ZM_NAMED(ZM_ON_MODIFY_SHUTDOWN_TIMER), ZM_NAMED(ZM_ON_SHUTDOWN_TIMER_EXPIRED),
    ZM_NAMED(ZM_ON_UPDATE_DISPLAY_RECOVERY_STATE),
    // The HTML view's pair.
    ZM_NAMED(WM_USER_DOCUMENT_COMPLETE), ZM_NAMED(WM_USER_ON_POST_CMD),
    // The updater windows.
    ZM_NAMED(WM_USER_UPDATER_CREATE_WND), ZM_NAMED(WM_USER_UPDATER_CREATE_WND2),
    ZM_NAMED(WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED), ZM_NAMED(WM_USER_UPDATER_DESTROY_WND),
    ZM_NAMED(WM_USER_UPDATER_OVERRIDE_STATE), ZM_NAMED(USER_WM_SHOW_MESSAGEBOX),
    // The main window's own.
    ZM_NAMED(WM_USER_ON_REDIRECT), Named{L"TaskbarButtonCreated", WM_TASKBAR_BUTTON_CREATED},
};

#undef ZM_NAMED

TEST(RegisteredMessagesTest, EveryNameHasOneNumberOfItsOwn) {
  // 47 entries in the four groups of the table. An entry added or dropped has to be matched here.
  EXPECT_EQ(std::size(kCatalogue), 37u + 2u + 6u + 2u);
  std::set<std::uint32_t> numbers;
  for (const Named& named : kCatalogue) {
    SCOPED_TRACE(zm::String(named.name).ToUtf8());
    EXPECT_GE(named.id, zm::platform::kFirstRegisteredMessage);
    // Registering a known name again must return the number it already has; this is how separately
    // built modules agree on a message.
    EXPECT_EQ(zm::platform::RegisterMessageId(named.name), named.id);
    // The insertion fails when another name already holds the number.
    EXPECT_TRUE(numbers.insert(named.id).second);
  }
  // The spelling is the plug-ins' own: a corrected one is another message.
  EXPECT_NE(zm::platform::RegisterMessageId(L"ZM_WM_SET_OPT_WINDOW_SCALING"), ZM_WM_SET_OPT_WINDOWN_SCALING);
  EXPECT_NE(zm::platform::RegisterMessageId(L"WM_USER_UPDATER_PLUGIN_CONTENT_LOADED"),
            WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED);
}

// Offsets count characters, not bytes. "Title" has 5 characters and the second text 8, so the
// title fills 0 to 4 with zeros at 5 and 6, the second text fills 7 to 14 with zeros at 15 and 16,
// and the id starts at 17, which is 5 + 8 + 4.
TEST(RegisteredMessagesTest, PackedTextsAreLaidOutInCharacters) {
  const wchar_t* title = L"Title";
  const wchar_t* text = L"A \u00e9 text";
  const wchar_t* id = L"box-7";
  wchar_t* block = zm::platform::NewPackedMessageTexts({title, text, id});
  const std::size_t len1 = std::wcslen(title);
  const std::size_t len2 = std::wcslen(text);
  // Each text, its terminator, one more zero.
  EXPECT_EQ(std::wstring(block, len1), title);
  EXPECT_EQ(block[len1], L'\0');
  EXPECT_EQ(block[len1 + 1], L'\0');
  EXPECT_EQ(std::wstring(block + len1 + 2, len2), text);
  EXPECT_EQ(block[len1 + len2 + 2], L'\0');
  EXPECT_EQ(block[len1 + len2 + 3], L'\0');
  EXPECT_STREQ(block + len1 + len2 + 4, id);
  // Looking the text up by its index must lead to the same place as the offset worked out by hand.
  EXPECT_STREQ(zm::platform::PackedMessageText(block, 2), id);
  // The block belongs to whoever asked for it and is released as a whole; pointers to its texts
  // end with it.
  zm::platform::FreeMessageText(block);

  // A null text is packed as the empty one; the next still follows two
  // characters after it.
  block = zm::platform::NewPackedMessageTexts({nullptr, text});
  // The empty text takes no characters, so its two zeros stand at 0 and 1 and the next text starts
  // at 2.
  EXPECT_EQ(block[0], L'\0');
  EXPECT_EQ(block[1], L'\0');
  EXPECT_STREQ(block + 2, text);
  EXPECT_STREQ(zm::platform::PackedMessageText(block, 1), text);
  zm::platform::FreeMessageText(block);
}

// A message carries its payload as a bare pointer in wparam, and ownership travels with it: the
// poster allocates, and the handler's branch for that message copies what it needs and releases
// it. A branch that read the wrong type would corrupt memory, so each one must match what is
// posted below.
TEST(RegisteredMessagesTest, EachPayloadReachesItsHandlerInOrder) {
  zm::platform::MessageLoop loop;
  // Needs no lock: the handler fills it when this thread runs the loop, after the worker has been
  // joined.
  std::vector<std::wstring> seen;
  zm::platform::MessageWindow window(loop, [&](std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    if (message == ZM_ON_SET_STATUS_MSG_EVT || message == ZM_ON_HIDE_TRACKABLE_MESSAGEBOX) {
      const auto* text = reinterpret_cast<const wchar_t*>(wparam);
      seen.push_back(L"text " + std::wstring(text) + L" " + std::to_wstring(lparam));
      zm::platform::FreeMessageText(text);
    } else if (message == ZM_ON_SHOW_MESSAGEBOX) {
      const auto* block = reinterpret_cast<const wchar_t*>(wparam);
      seen.push_back(L"box " + std::wstring(zm::platform::PackedMessageText(block, 0)) + L"|" +
                     zm::platform::PackedMessageText(block, 1) + L" " + std::to_wstring(lparam));
      zm::platform::FreeMessageText(block);
    } else if (message == WM_USER_ON_POST_CMD) {
      // Takes ownership at once, so the command is deleted however the branch is left.
      const std::unique_ptr<zm::http::PostCmd> command(reinterpret_cast<zm::http::PostCmd*>(wparam));
      seen.push_back(L"command " + std::to_wstring(command->command) + L" " + command->GetParam(L"x"));
    } else if (message == WM_USER_ON_REDIRECT) {
      const std::unique_ptr<zm::String> url(reinterpret_cast<zm::String*>(wparam));
      seen.push_back(L"redirect " + *url);
    } else if (message == ZM_ON_RESTART_LAUNCHER_EVT) {
      // A restart without a version carries no text at all.
      const auto* version = reinterpret_cast<const wchar_t*>(wparam);
      // The null has to be replaced before the string is built, since std::wstring cannot be made
      // from a null pointer. The release below is given the null as well.
      seen.push_back(L"restart " + std::wstring(version ? version : L"(none)") + L" " + std::to_wstring(lparam));
      zm::platform::FreeMessageText(version);
    } else {
      // Messages that carry a plain number land here and have nothing to release.
      seen.push_back(L"#" + std::to_wstring(wparam));
    }
  });

  // Posted from another thread, as workers do.
  std::thread worker([&] {
    // A null text becomes an empty one, not a null pointer, so the handler can read it without a
    // check. That gives "text  4" with two blanks.
    window.Post(ZM_ON_SET_STATUS_MSG_EVT, reinterpret_cast<std::uintptr_t>(zm::platform::NewMessageText(nullptr)), 4);
    window.Post(ZM_ON_SHOW_MESSAGEBOX,
                reinterpret_cast<std::uintptr_t>(zm::platform::NewPackedMessageTexts({nullptr, L"text"})), 513);
    // Nothing here deletes the command; once it is posted, it belongs to the handler.
    auto* command = new zm::http::PostCmd();
    command->command = 7;
    command->fields[L"x"] = L"10";
    window.Post(WM_USER_ON_POST_CMD, reinterpret_cast<std::uintptr_t>(command));
    window.Post(WM_USER_ON_REDIRECT, reinterpret_cast<std::uintptr_t>(new zm::String(L"https://example.org/")));
    window.Post(ZM_ON_RESTART_LAUNCHER_EVT, 0, 1);
    // Without a third argument lparam arrives as 0, which is the 0 in "text id 0".
    window.Post(ZM_ON_HIDE_TRACKABLE_MESSAGEBOX, reinterpret_cast<std::uintptr_t>(zm::platform::NewMessageText(L"id")));
    window.Post(ZM_ON_MODIFY_SHUTDOWN_TIMER, 2);
  });
  // All seven messages are queued before the loop runs, so a single dispatch must deliver them
  // all.
  worker.join();
  loop.DispatchPending();
  // The whole list is compared, so a lost, repeated or reordered message fails the test, as does a
  // payload read wrongly.
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"text  4", L"box |text 513", L"command 7 10",
                                              L"redirect https://example.org/", L"restart (none) 1", L"text id 0",
                                              L"#2"}));
}

}  // namespace
