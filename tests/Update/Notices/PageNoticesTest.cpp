/*
 * Checks the notices that the launcher's code posts to its main window: which message goes out,
 * with which two values, and in which order. A Post function finds the window through the global
 * main window link, and the recording window keeps what arrives in a shared record that the tests
 * read back. Texts travel as a memory block whose address is in wparam, so a test that reads one
 * also takes over freeing it. The last test stands apart and checks the message numbers
 * themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Messages/MessageText.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/MainWindowLink.h"
#include "Update/Notices/PageNotices.h"
#include "support/GlobalConfig.h"
#include "support/LocalizedTexts.h"
#include "support/Desktop/RecordingTarget.h"

namespace {

using zm::testing::PostedMessage;

// The main window is a recording window; the test takes each text block as
// the real handler would, and frees it.
class PageNoticesTest : public zm::testing::GlobalConfigTest {
 protected:
  void SetUp() override {
    GlobalConfigTest::SetUp();
    zm::testing::LoadBuiltInTexts();
    // The link does not keep the window alive, so the fixture holds it in window_ for the length
    // of the test.
    SetApplicationMainWindow(window_);
  }
  void TearDown() override {
    // The link is global and would otherwise carry over into the next test.
    SetApplicationMainWindow({});
    GlobalConfigTest::TearDown();
  }

  // Everything recorded so far, oldest first. Reading does not empty the record, so a later call
  // returns the earlier messages again.
  std::vector<PostedMessage> Posted() { return record_->Messages(); }
  // The single text a message carries; frees its block.
  std::wstring TakeText(std::uintptr_t wparam) { return TakeTexts(wparam, 1)[0]; }
  // Copies count texts out of the block and then frees it, so it may be called only once for each
  // message. The count is the caller's: a message box or progress bar carries two texts, a status
  // message one.
  std::vector<std::wstring> TakeTexts(std::uintptr_t wparam, std::size_t count) {
    const auto* block = reinterpret_cast<const wchar_t*>(wparam);
    std::vector<std::wstring> texts;
    for (std::size_t i = 0; i < count; ++i) texts.emplace_back(zm::platform::PackedMessageText(block, i));
    zm::platform::FreeMessageText(block);
    return texts;
  }
  void SetSupportUrl(const wchar_t* url) { Config()->Fields().customerSupportServiceUrl = url; }
  // Depends on the configured support URL, so call it after SetSupportUrl.
  std::wstring SupportLink() { return *zm::utils::LauncherInfo::GetCustomerSupportLink(1); }

  // Declared before window_, whose initializer uses it. A test that replaces the record must also
  // make a new window and set it as the main window, or the messages go on to the old record.
  std::shared_ptr<zm::testing::MessageRecord> record_ = std::make_shared<zm::testing::MessageRecord>();
  std::shared_ptr<zm::platform::MessageTarget> window_ = std::make_shared<zm::testing::RecordingTarget>(record_);
};

TEST_F(PageNoticesTest, WithoutAMainWindowNothingIsPosted) {
  SetApplicationMainWindow({});
  PostSetStatusMsg(L"text", PROGRESS_KIND_DOWNLOADING, 0);
  PostSetProgressBar(5, L"a", L"b");
  PostCriticalErrorWithFooter(L"title", L"text", 0);
  PostUpdateContentList();
  // A window that is gone counts as none.
  auto gone = std::make_shared<zm::testing::RecordingTarget>(record_);
  // Dropping the only owner right after this leaves the link pointing at nothing. The window
  // shares record_, so a message that still got through would show up in Posted.
  SetApplicationMainWindow(gone);
  gone.reset();
  PostSetDynCont(L"http://example/dyn");
  EXPECT_TRUE(Posted().empty());
}

TEST_F(PageNoticesTest, PlainNoticesCarryTheirValues) {
  // Each case lists all the messages one call may post, in order. Switching the launch button off
  // posts two, the second closing the client alert. A restart without a version has 0 in wparam,
  // so there is no block to free.
  const struct {
    const char* name;
    std::function<void()> post;
    std::vector<PostedMessage> expected;
  } cases[] = {
      {"progress button", [] { PostSetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, true); },
       {{ZM_ON_SET_PROGRESSBUTTON_EVT, 3, 1}}},
      {"launch button on", [] { PostLaunchButtonState(true); }, {{ZM_ON_SET_LAUNCHBUTTON_ENABLED_EVT, 1, 0}}},
      {"launch button off", [] { PostLaunchButtonState(false); },
       {{ZM_ON_SET_LAUNCHBUTTON_ENABLED_EVT, 0, 0}, {ZM_ON_CLOSE_CLIENT_ALERT, 0, 0}}},
      {"content list", [] { PostUpdateContentList(); }, {{ZM_ON_UPDATE_CONTENT_LIST_EVT, 0, 0}}},
      {"recovery state", [] { PostUpdateDisplayRecoveryState(); }, {{ZM_ON_UPDATE_DISPLAY_RECOVERY_STATE, 0, 0}}},
      {"icon", [] { PostSetApplicationIcon(kAttentionIconId); }, {{ZM_ON_SET_APPLICATION_ICON, 133, 0}}},
      {"restart without version", [] { PostRestartLauncher(true, nullptr); }, {{ZM_ON_RESTART_LAUNCHER_EVT, 0, 1}}},
      {"close launcher", [] { PostCloseLauncher(0x01000091u); }, {{ZM_ON_CLOSE_LAUNCHER, 0x01000091u, 0}}},
      {"retry timer", [] { PostRestartRetryTimer(); }, {{ZM_ON_RESTART_RETRY_TIMER, 0, 0}}},
      {"shutdown timer", [] { PostModifyShutdownTimer(2); }, {{ZM_ON_MODIFY_SHUTDOWN_TIMER, 2, 0}}},
  };
  // Index of the first message not yet compared, as the record grows across the cases. After the
  // first three cases it is 1, 2 and then 4, since the third posts two messages.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.post();
    const std::vector<PostedMessage> all = Posted();
    EXPECT_EQ(std::vector<PostedMessage>(all.begin() + static_cast<long>(seen), all.end()), c.expected);
    seen = all.size();
  }
}

TEST_F(PageNoticesTest, TextsTravelAsCopies) {
  std::wstring html = L"<p>news</p>";
  PostSetDynContHtml(html.c_str());
  // Changed after posting but before the block is read: the old text must still arrive, which
  // shows that the notice made its own copy.
  html = L"changed";
  PostSetDynCont(L"http://example/dyn");
  PostRestartLauncher(false, L"1.2.3.4");
  const std::vector<PostedMessage> posted = Posted();
  // Stops the test here if a message is absent, since the lines below index into the list.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].message, ZM_ON_SET_DYNCONT_HTML_EVT);
  EXPECT_EQ(TakeText(posted[0].wparam), L"<p>news</p>");
  EXPECT_EQ(posted[1].message, ZM_ON_SET_DYNCONT_EVT);
  EXPECT_EQ(TakeText(posted[1].wparam), L"http://example/dyn");
  EXPECT_EQ(posted[2].message, ZM_ON_RESTART_LAUNCHER_EVT);
  EXPECT_EQ(posted[2].lparam, 0);
  EXPECT_EQ(TakeText(posted[2].wparam), L"1.2.3.4");
}

TEST_F(PageNoticesTest, StatusTextsGetTheSupportLinkOfTheirKind) {
  SetSupportUrl(L"https://support.example/ask");
  const std::wstring link = SupportLink();
  // Kinds 1 and 3 add the link, 0 and 4 add nothing. The line break comes only between a text and
  // a link, so an empty or null text gives the link alone.
  const struct {
    const wchar_t* text;
    std::int32_t linkKind;
    std::wstring expected;
  } cases[] = {
      {L"Update failed.", 1, L"Update failed.<br>" + link},
      {L"", 1, link},
      {nullptr, 3, link},
      {L"Update failed.", 0, L"Update failed."},
      {L"Update failed.", 4, L"Update failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.linkKind);
    // A fresh record for each case keeps the message at index 0. Assigning window_ destroys the
    // previous window, so the new one has to be set as the main window again.
    record_ = std::make_shared<zm::testing::MessageRecord>();
    window_ = std::make_shared<zm::testing::RecordingTarget>(record_);
    SetApplicationMainWindow(window_);
    PostSetStatusMsg(c.text, PROGRESS_KIND_ERROR, c.linkKind);
    const std::vector<PostedMessage> posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, ZM_ON_SET_STATUS_MSG_EVT);
    EXPECT_EQ(posted[0].lparam, PROGRESS_KIND_ERROR);
    EXPECT_EQ(TakeText(posted[0].wparam), c.expected);
  }
  // Without a support URL even kind 1 leaves the text as it is, with no line break at its end.
  SetSupportUrl(L"");
  record_ = std::make_shared<zm::testing::MessageRecord>();
  window_ = std::make_shared<zm::testing::RecordingTarget>(record_);
  SetApplicationMainWindow(window_);
  PostSetStatusMsg(L"plain", PROGRESS_KIND_WARNING, 1);
  EXPECT_EQ(TakeText(Posted().at(0).wparam), L"plain");
}

TEST_F(PageNoticesTest, MessageBoxesAreComposedInTheirOrder) {
  SetSupportUrl(L"https://support.example/ask");
  const std::wstring link = SupportLink();
  // Null parts vanish together with their line break, so T and F give "T<br>F" and not a body with
  // empty lines. The next call fills every part and shows the full order, with the link last.
  PostComposedMessageBox(L"Title", nullptr, L"T", nullptr, L"F", MBF_OK, 0);
  PostComposedMessageBox(L"Title", L"H", L"T", L"D", L"F", MBF_OK, 2);
  PostCriticalErrorWithFooter(L"Update", L"Disk is full.", 0);
  PostWarningBox(nullptr, L"Archive damaged.");
  const std::vector<PostedMessage> posted = Posted();
  ASSERT_EQ(posted.size(), 4u);
  for (const PostedMessage& message : posted) EXPECT_EQ(message.message, ZM_ON_SHOW_MESSAGEBOX);
  EXPECT_EQ(TakeTexts(posted[0].wparam, 2), (std::vector<std::wstring>{L"Title", L"T<br>F"}));
  EXPECT_EQ(TakeTexts(posted[1].wparam, 2), (std::vector<std::wstring>{L"Title", L"H<br>T<br>D<br>F<br>" + link}));
  EXPECT_EQ(posted[2].lparam, 513);
  // The caller gave only the title and the middle sentence; the lines around it are added from the
  // localized texts loaded in SetUp, so a change to those texts breaks this comparison.
  EXPECT_EQ(TakeTexts(posted[2].wparam, 2),
            (std::vector<std::wstring>{L"Update", L"Critical error.<br>Disk is full.<br>The application cannot "
                                                  L"continue.<br>For details, see log file."}));
  EXPECT_EQ(posted[3].lparam, 1025);
  // A null title still takes its place in the block as an empty text, so the body stays at index
  // 1.
  EXPECT_EQ(TakeTexts(posted[3].wparam, 2),
            (std::vector<std::wstring>{L"", L"Warning.<br>Archive damaged.<br>For details, see log file."}));
}

TEST_F(PageNoticesTest, TheFailedStateIsFourNoticesInOrder) {
  // Gives the bar a value and a text first, so that the failed state has something to reset. This
  // makes five messages in all: one from here and four from the failed state.
  PostSetProgressBar(42, L"1.0 / 2.0 MB", nullptr);
  ShowUpdateFailedState(L"Update canceled.");
  const std::vector<PostedMessage> posted = Posted();
  ASSERT_EQ(posted.size(), 5u);
  EXPECT_EQ(posted[0].message, ZM_ON_SET_PROGRESSBAR_EVT);
  EXPECT_EQ(posted[0].lparam, 42);
  EXPECT_EQ(TakeTexts(posted[0].wparam, 2), (std::vector<std::wstring>{L"1.0 / 2.0 MB", L""}));
  EXPECT_EQ(posted[1].message, ZM_ON_SET_STATUS_MSG_EVT);
  EXPECT_EQ(posted[1].lparam, PROGRESS_KIND_ERROR);
  EXPECT_EQ(TakeText(posted[1].wparam), L"Update canceled.");
  EXPECT_EQ(posted[2].message, ZM_ON_SET_PROGRESSBAR_EVT);
  EXPECT_EQ(posted[2].lparam, 0);
  // The bar is cleared with two empty texts, and this message has its own block to free like any
  // other.
  EXPECT_EQ(TakeTexts(posted[2].wparam, 2), (std::vector<std::wstring>{L"", L""}));
  EXPECT_EQ(posted[3], (PostedMessage{ZM_ON_SET_PROGRESSBUTTON_EVT, PROGRESS_BUTTON_RETRY, 0}));
  EXPECT_EQ(posted[4], (PostedMessage{ZM_ON_SET_APPLICATION_ICON, 133, 0}));
}

TEST_F(PageNoticesTest, PlayIsEnabledWhenTheActiveTypeDiffersFromTheInitialOne) {
  const zm::String initial = Config()->GetContent().GetInitialAppType();
  // With equal types the button is switched off, which also posts the closing of the client alert.
  // The second refresh posts one message, so two refreshes give three.
  Config()->GetContent().SetActiveType(initial);
  RefreshLaunchButtonEnabled();
  Config()->GetContent().SetActiveType(initial + L"_other");
  RefreshLaunchButtonEnabled();
  EXPECT_EQ(Posted(), (std::vector<PostedMessage>{{ZM_ON_SET_LAUNCHBUTTON_ENABLED_EVT, 0, 0},
                                                  {ZM_ON_CLOSE_CLIENT_ALERT, 0, 0},
                                                  {ZM_ON_SET_LAUNCHBUTTON_ENABLED_EVT, 1, 0}}));
}

TEST_F(PageNoticesTest, AnyThreadMayPost) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([] {
      for (int k = 0; k < 50; ++k) PostSetDynCont(L"http://example/x");
    });
  }
  // All posting is over before the record is read, so the count is exact: 4 threads with 50 posts
  // each make 200.
  for (std::thread& thread : threads) thread.join();
  const std::vector<PostedMessage> posted = Posted();
  EXPECT_EQ(posted.size(), 200u);
  // Each message must own a separate block; a shared one would be freed more than once here.
  for (const PostedMessage& message : posted) EXPECT_EQ(TakeText(message.wparam), L"http://example/x");
}

TEST(LauncherMessagesTest, EveryNameHasItsOwnRegisteredNumber) {
  const std::uint32_t ids[] = {ZM_ON_RESTART_LAUNCHER_EVT, ZM_ON_SET_STATUS_MSG_EVT, ZM_ON_UPDATE_DISPLAY_RECOVERY_STATE,
                               WM_USER_UPDATER_DESTROY_WND, USER_WM_SHOW_MESSAGEBOX};
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    EXPECT_GE(ids[i], zm::platform::kFirstRegisteredMessage);
    // Starting at i + 1 compares each pair once and no number with itself: 10 pairs for the 5
    // numbers.
    for (std::size_t k = i + 1; k < std::size(ids); ++k) EXPECT_NE(ids[i], ids[k]);
  }
  // Registering a name again gives the number it already has. The name is the key, so its spelling
  // here must match the registered one letter for letter, odd as it looks.
  EXPECT_EQ(zm::platform::RegisterMessageId(L"WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED"),
            WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED);
  EXPECT_EQ(zm::platform::RegisterMessageId(L"ZM_WM_SET_OPT_WINDOWN_SCALING"), ZM_WM_SET_OPT_WINDOWN_SCALING);
}

}  // namespace
