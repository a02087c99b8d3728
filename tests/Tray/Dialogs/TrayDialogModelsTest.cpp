// The tray dialogs' logic without windows: fitting texts to their room, the
// installation alert's countdown and choices on a clock the test moves, the
// About window's game list, and how the exit and broken-game dialogs report.

#include <gtest/gtest.h>

#include <filesystem>

#include "Content/Config/LauncherInfo.h"
#include "Tray/Dialogs/AboutDialog.h"
#include "Tray/Games/AppRegistry.h"
#include "Tray/Dialogs/BrokenAppDialog.h"
#include "Tray/Dialogs/ExitDialog.h"
#include "Tray/Processes/FolderOpener.h"
#include "Tray/Dialogs/InstallAlertDialog.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/Dialogs/MeasureControlText.h"
#include "Tray/TrayTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/TrayTexts.h"

namespace {

using zm::String;
using namespace zm::impl;
using zm::testing::LogEntries;

// Every unit 10 pixels wide, lines 16 high.
class FixedMetrics : public TextMetrics {
 public:
  // With ten pixels per character, a width divided by 10 is the number of characters that fit, so
  // the expected texts can be checked by counting.
  int TextWidth(const String& text) const override { return static_cast<int>(text.size()) * 10; }
  int LineHeight() const override { return 16; }
};

// The rectangle starts away from the origin and without height, so the result shows that the
// corner stays and that the size comes from the text. The text is copied because measuring may
// shorten it.
String Measure(std::uint32_t flags, const String& input, int width, TextRect* out = nullptr,
               std::vector<String>* lines = nullptr) {
  String text = input;
  TextRect rect{5, 7, 5 + width, 7};
  MeasureControlText(flags, FixedMetrics(), text, rect, lines);
  if (out) *out = rect;
  return text;
}

TEST(MeasureControlTextTest, TextsFitTheirRoom) {
  // The expected texts use up their room exactly. At 100 pixels, "far too..." is 7 + 3 characters.
  // At 150, "/games" + "..." + "/Sorvo" is 6 + 3 + 6. Wrapped at 100, "three four" just fits as 10
  // characters, which gives two lines. The folder name of 24 characters cannot be broken and
  // widens the result to 240.
  const struct {
    std::uint32_t flags;
    const wchar_t* text;
    int width;
    const wchar_t* drawn;
    int drawnWidth;
    int lines;
  } cases[] = {
      {0, L"short", 100, L"short", 50, 1},
      {0, L"far too long for it", 100, L"far too long for it", 190, 1},
      {DT_END_ELLIPSIS, L"far too long for it", 100, L"far too...", 100, 1},
      // The last component stays; the folder part gives way.
      {DT_PATH_ELLIPSIS | DT_END_ELLIPSIS, L"/games/installed/Sorvo", 150, L"/games.../Sorvo", 150, 1},
      {DT_PATH_ELLIPSIS | DT_END_ELLIPSIS, L"/g/VeryLongFinalFolderName", 100, L".../Ver...", 100, 1},
      {DT_WORDBREAK, L"one two three four", 100, L"one two three four", 100, 2},
      // A word wider than the room widens the result.
      {DT_WORDBREAK, L"path /a/very/long/folder/name ok", 100, L"path /a/very/long/folder/name ok", 240, 3},
      {DT_WORDBREAK | DT_WORD_ELLIPSIS, L"path /a/very/long/folder/name", 100, L"path /a/very...", 100, 2},
      {0, L"two\nlines", 100, L"two\nlines", 50, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.text).ToUtf8());
    TextRect rect;
    EXPECT_EQ(Measure(c.flags, c.text, c.width, &rect), c.drawn);
    EXPECT_EQ(rect, (TextRect{5, 7, 5 + c.drawnWidth, 7 + 16 * c.lines}));
  }
  std::vector<String> lines;
  // Ten pixels less than in the table, "three four" no longer fits and the text takes three lines.
  Measure(DT_WORDBREAK, L"one two three four", 90, nullptr, &lines);
  EXPECT_EQ(lines, (std::vector<String>{L"one two", L"three", L"four"}));
}

class TrayDialogModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zm::testing::LoadTrayTextsOnce();
    KnownApps::Instance()->Load();
  }

  // Registers a game under the given id, on the key and protocol that all the games here share.
  // Titles and folders are what the dialogs show, so tests vary only these.
  String AddGame(const String& locUid, const String& title, const String& root) {
    AppInfo info;
    info.locUid = locUid;
    info.key = L"sorvo";
    info.root = root;
    info.title = title;
    info.protocol = 1;
    info.update = 3;
    info.check_timeout = 100;
    registry_.Register(info);
    return locUid;
  }

  // The clock that the registry and the alert read, in milliseconds. It starts far above zero, so
  // that a test can turn it back without the unsigned value wrapping.
  std::uint64_t ms_ = 5000000;
  AppRegistry registry_{[this] { return ms_; }, [](bool& found) {
                          found = false;
                          return 0;
                        }};
  zm::testing::ScopedTraySettings settings_;
  zm::testing::LogCapture log_;
};

// What the alert's window was told.
struct AlertRecord {
  int created = 0;
  int shown = 0;
  int destroyed = 0;
  std::vector<String> countdowns;
};

// Writes into a record that the fixture owns, because the alert owns this view and the counts must
// still be readable after it is gone.
class RecordingAlertView : public InstallAlertDialog::View {
 public:
  explicit RecordingAlertView(AlertRecord& record) : record_(record) {}
  void Create() override { ++record_.created; }
  void SetCountdownText(const String& text) override { record_.countdowns.push_back(text); }
  void Show() override { ++record_.shown; }
  void Destroy() override { ++record_.destroyed; }

 private:
  AlertRecord& record_;
};

class InstallAlertTest : public TrayDialogModelTest {
 protected:
  // The view is set before Show, which creates the window and writes the first countdown text. The
  // game is registered first, since the alert takes its title from the registry.
  std::unique_ptr<InstallAlertDialog> Open(std::vector<std::int32_t> delays = {3600, 7200, 14400, 43200}) {
    AddGame(L"G", L"Sorvo", L"/games/sorvo");
    auto alert = std::make_unique<InstallAlertDialog>(registry_, nullptr, L"G", [this] { return ms_; }, delays);
    alert->SetView(std::make_unique<RecordingAlertView>(record_));
    alert->Show();
    return alert;
  }
  AlertRecord record_;
};

TEST_F(InstallAlertTest, TheCountdownFollowsTheClockAndTimesOut) {
  settings_->alert_countdown = 60;
  auto alert = Open();
  EXPECT_EQ(record_.countdowns, std::vector<String>{L"Automatic update will start in 60 s"});
  EXPECT_EQ(alert->UpdatesFoundText(), L"Sorvo update available");
  EXPECT_EQ(alert->Caption(), L"Sorvo");
  EXPECT_EQ(alert->IconPath(), L"icons/sorvo/game.ico");
  // A value other than 0 shows that GetResult really writes the delay, even while the alert is
  // open.
  std::int32_t delay = 7;
  EXPECT_EQ(alert->GetResult(delay), InstallAlert::kOpen);
  EXPECT_EQ(delay, 0);
  // Less than a second changes nothing; a clock that went back restarts the second.
  ms_ += 999;
  alert->Tick();
  // Turned back, the clock is far behind the start of the running second. The tick takes the new
  // time as the start, so 1000 ms later 59 is shown; otherwise the countdown would stand still
  // until the clock had caught up.
  ms_ -= 10000;
  alert->Tick();
  ms_ += 1000;
  alert->Tick();
  EXPECT_EQ(record_.countdowns.back(), L"Automatic update will start in 59 s");
  // Several seconds between two ticks are taken off together: 59 - 5 gives 54 and a single new
  // text.
  ms_ += 5000;
  alert->Tick();
  EXPECT_EQ(record_.countdowns.back(), L"Automatic update will start in 54 s");
  ms_ += 100000;
  alert->Tick();
  EXPECT_EQ(record_.destroyed, 1);
  EXPECT_EQ(alert->GetResult(delay), InstallAlert::kTimedOut);
  // The texts are those for 60, 59 and 54 seconds; the tick that times out writes none.
  EXPECT_EQ(record_.countdowns.size(), 3u);
}

TEST_F(InstallAlertTest, ACountdownOfZeroEndsAtOnce) {
  settings_->alert_countdown = 0;
  auto alert = Open();
  std::int32_t delay = 0;
  EXPECT_EQ(alert->GetResult(delay), InstallAlert::kTimedOut);
  EXPECT_EQ(record_.created, 1);
  EXPECT_EQ(record_.destroyed, 1);
  // The window is created and destroyed without being shown, so the user sees no alert flash up.
  EXPECT_EQ(record_.shown, 0);
}

TEST_F(InstallAlertTest, DelayChoicesAndTheAnswers) {
  // The third delay is preselected when there is one, otherwise the first. Parts of a delay that
  // are zero are left out: 5400 s is 1 h and 30 min, 3661 s is one of each unit, and 0 s gives an
  // empty text.
  const struct {
    std::vector<std::int32_t> delays;
    std::vector<String> texts;
    int selected;
  } cases[] = {
      {{3600, 7200, 14400, 43200}, {L"1 h", L"2 h", L"4 h", L"12 h"}, 2},
      {{5400, 90, 45}, {L"1 h30 min", L"1 min30 s", L"45 s"}, 2},
      {{3661, 0}, {L"1 h1 min1 s", L""}, 0},
      {{}, {}, 0},
  };
  for (const auto& c : cases) {
    auto alert = Open(c.delays);
    EXPECT_EQ(alert->DelayTexts(), c.texts);
    EXPECT_EQ(alert->DelayIndex(), c.selected);
  }

  std::int32_t delay = 0;
  auto accepted = Open();
  accepted->OnUpdate();
  EXPECT_EQ(accepted->GetResult(delay), InstallAlert::kAccepted);
  auto postponed = Open({5400, 90, 45});
  // The argument is an index into the delays, not a time: index 1 of 5400, 90 and 45 gives 90
  // seconds.
  postponed->OnPostpone(1);
  EXPECT_EQ(postponed->GetResult(delay), InstallAlert::kPostponed);
  EXPECT_EQ(delay, 90);
  // Nothing to choose: the game waits its own period, as after an alert nobody answered.
  auto empty = Open({});
  empty->OnPostpone(-1);
  delay = 5;
  EXPECT_EQ(empty->GetResult(delay), InstallAlert::kClosed);
  EXPECT_EQ(delay, 0);
  // The owner ends an alert without an outcome.
  const int destroyedBefore = record_.destroyed;
  {
    auto dropped = Open();
    EXPECT_TRUE(dropped->HasWindow());
  }
  EXPECT_EQ(record_.destroyed, destroyedBefore + 1);
}

TEST(InstallAlertPlacementTest, FifteenPixelsInFromTheTaskbarsCorner) {
  zm::testing::LogCapture log;
  // The work area starts at y = 40, so a placement that forgot to add the area's own top would
  // fail in the case of a taskbar at the top.
  const TextRect work{0, 40, 1000, 700};
  using Edge = InstallAlertDialog::TaskbarEdge;
  const struct {
    Edge edge;
    int x;
    int y;
  } cases[] = {
      {Edge::kLeft, 15, 700 - 15 - 100},
      {Edge::kTop, 1000 - 15 - 300, 40 + 15},
      {Edge::kRight, 1000 - 15 - 300, 700 - 15 - 100},
      {Edge::kBottom, 1000 - 15 - 300, 700 - 15 - 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InstallAlertDialog::PlaceNearTaskbar(c.edge, work, 300, 100), std::make_optional(std::make_pair(c.x, c.y)));
  }
  // When the taskbar cannot be found there is no position at all, and a warning is logged, instead
  // of a guessed corner.
  EXPECT_FALSE(InstallAlertDialog::PlaceNearTaskbar(std::nullopt, work, 300, 100).has_value());
  EXPECT_EQ(LogEntries(log), std::vector<std::wstring>{L"WARNING: Internal error. Failed to query task bar position"});
}

class RecordingAboutView : public AboutDialog::View {
 public:
  explicit RecordingAboutView(std::vector<LinkLayout>& lists) : lists_(lists) {}
  void Show() override {}
  void BringToFront() override {}
  void Destroy() override {}
  // Called only when a refresh found a changed list, so the length of the record is the number of
  // redraws.
  void SetStatusList(const LinkLayout& layout) override { lists_.push_back(layout); }

 private:
  std::vector<LinkLayout>& lists_;
};

class AboutDialogTest : public TrayDialogModelTest {
 protected:
  void SetUp() override {
    TrayDialogModelTest::SetUp();
    // The opener is replaced so that a clicked link is recorded and no file manager starts. It is
    // process-wide, so TearDown puts the default back.
    SetFolderOpenerForTesting([this](const String& folder) { opened_.push_back(folder); });
  }
  void TearDown() override { SetFolderOpenerForTesting(nullptr); }

  std::unique_ptr<AboutDialog> Open() {
    auto dialog = std::make_unique<AboutDialog>(registry_, nullptr, L"5.0.1", [this] { ++closed_; });
    dialog->SetView(std::make_unique<RecordingAboutView>(refreshed_));
    dialog->Show();
    return dialog;
  }
  // Empty lines are kept, since they are part of the fixed layout: a text with 11 line ends gives
  // 12 entries.
  static std::vector<String> Lines(const String& text) {
    std::vector<String> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(L'\n', start)) != String::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
  }

  FixedMetrics metrics_;
  const TextRect listRect_{0, 0, 400, 0};
  std::vector<LinkLayout> refreshed_;
  std::vector<String> opened_;
  int closed_ = 0;
};

TEST_F(AboutDialogTest, FiveGamesAtMostAndAlwaysTheSameHeight) {
  for (int i = 1; i <= 7; ++i) {
    AddGame(String::Format(L"G%d", i), String::Format(L"Game %d", i), String::Format(L"/g/%d", i));
  }
  auto dialog = Open();
  EXPECT_EQ(dialog->Header(), L"Velmora Game Updater (5.0.1)");
  const LinkLayout seven = dialog->LayoutStatusList(metrics_, listRect_);
  const std::vector<String> lines = Lines(seven.plain);
  // One heading, two lines for each of the five games shown, and the "..." line make 12.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], L"Installed games:");
  EXPECT_EQ(lines[1].rfind(L"Game 1: /g/1", 0), 0u) << lines[1].ToUtf8();
  EXPECT_EQ(lines[2], L"");
  EXPECT_EQ(lines[11], L"...");
  EXPECT_TRUE(dialog->StatusTruncated());
  EXPECT_EQ(seven.rect.Height(), 12 * 16);
  EXPECT_NE(seven.markup.find(L"Game 1: <a id=\"0\">/g/1</a>\n"), String::npos) << seven.markup.ToUtf8();

  // With one game left, empty lines fill the places of the other four and of the "..." line, so
  // the window need not change its size.
  for (int i = 2; i <= 7; ++i) registry_.Cancel(String::Format(L"G%d", i));
  const LinkLayout one = dialog->LayoutStatusList(metrics_, listRect_);
  EXPECT_EQ(Lines(one.plain), (std::vector<String>{L"Installed games:", L"Game 1: /g/1", L"", L"", L"", L"", L"", L"",
                                                   L"", L"", L"", L""}));
  EXPECT_EQ(one.rect.Height(), seven.rect.Height());
  EXPECT_FALSE(dialog->StatusTruncated());
}

TEST_F(AboutDialogTest, LongTitlesAndFoldersAreShortened) {
  AddGame(L"A", L"A title much too long for the list line of forty units", L"/g/x");
  AddGame(L"B", L"Sorvo", L"/games/a/rather/deep/folder/of/this/installation/Sorvo");
  auto dialog = Open();
  const std::vector<String> lines = Lines(dialog->LayoutStatusList(metrics_, listRect_).plain);
  // 40 units of room: the title is cut at its end; the path keeps its last component.
  EXPECT_EQ(lines[1], L"A title much too long for the list li...");
  EXPECT_EQ(lines[3], L"Sorvo: /games/a/rather/deep/fol.../Sorvo");
  EXPECT_LE(lines[3].size(), 40u);
}

TEST_F(AboutDialogTest, ARefreshRedrawsOnlyAChangedList) {
  AddGame(L"A", L"Sorvo", L"/g/a");
  auto dialog = Open();
  // This first layout is what Refresh compares with; the unchanged list after it must not reach
  // the view.
  dialog->LayoutStatusList(metrics_, listRect_);
  dialog->Refresh();
  EXPECT_TRUE(refreshed_.empty());
  AppState state = registry_.GetAppState(L"A");
  state.last_check_time = std::chrono::system_clock::now();
  state.time_to_call = 77;
  registry_.SetState(state, L"A");
  dialog->Refresh();
  ASSERT_EQ(refreshed_.size(), 1u);
  const std::vector<String> lines = Lines(refreshed_[0].plain);
  EXPECT_EQ(lines[2].rfind(L"Last checked at ", 0), 0u);
  // The time of day differs from run to run, so only the length is compared, with five characters
  // for hours and minutes.
  EXPECT_EQ(lines[2].size(), std::wstring(L"Last checked at 00:00").size());
  // Only what the list shows counts.
  state.time_to_call = 5;
  registry_.SetState(state, L"A");
  dialog->Refresh();
  EXPECT_EQ(refreshed_.size(), 1u);
  AddGame(L"B", L"Sorvo 2", L"/g/b");
  dialog->Refresh();
  EXPECT_EQ(refreshed_.size(), 2u);
}

TEST_F(AboutDialogTest, LinksOpenFoldersThatExist) {
  zm::testing::TempFolder folder;
  const String root(folder.path().c_str());
  AddGame(L"A", L"Sorvo", root);
  AddGame(L"B", L"Gone", root + L"/gone");
  auto dialog = Open();
  dialog->LayoutStatusList(metrics_, listRect_);
  // A link's id is the game's place in the list. Place 0 has a real folder, the folder at place 1
  // does not exist, and there is no place 7, so one folder is opened.
  dialog->OnStatusLinkClick(L"0");
  dialog->OnStatusLinkClick(L"1");
  dialog->OnStatusLinkClick(L"7");
  EXPECT_EQ(opened_, std::vector<String>{root});
  dialog->Close();
  // The second call finds the dialog closed and must not report again.
  dialog->Close();
  EXPECT_EQ(closed_, 1);
  // Destroying an open dialog does not report.
  Open().reset();
  EXPECT_EQ(closed_, 1);
}

TEST(ExitDialogTest, ReportsOnceAndYesOnlyForExit) {
  zm::testing::LoadTrayTextsOnce();
  std::vector<bool> answers;
  auto record = [&answers](bool confirmed) { answers.push_back(confirmed); };
  ExitDialog exit(nullptr, record);
  exit.Show();
  exit.OnExit();
  // The first answer counts: a cancel after the exit adds no second report. Closing the window by
  // its box is reported as a no, like Cancel.
  exit.OnCancel();
  ExitDialog cancel(nullptr, record);
  cancel.Show();
  cancel.OnCancel();
  ExitDialog closeBox(nullptr, record);
  closeBox.Show();
  closeBox.Close();
  EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(exit.Question(), L"Pause checking for updates?");
  EXPECT_EQ(exit.ExitButtonText(), L"Exit");
  EXPECT_EQ(exit.CancelButtonText(), L"Cancel");
  {
    ExitDialog dropped(nullptr, record);
    dropped.Show();
  }
  EXPECT_EQ(answers.size(), 3u);
}

TEST_F(TrayDialogModelTest, ABrokenGamesMessageWidensForALongPath) {
  // One slash and 149 letters make 150 characters, or 1500 pixels, far more than the 231 pixels
  // offered below. The path stays whole on a line of its own and sets the width.
  const String longRoot = L"/" + String(149, L'x');
  AddGame(L"G", L"Sorvo", longRoot);
  int closed = 0;
  BrokenAppDialog dialog(registry_, nullptr, [&closed] { ++closed; }, L"G");
  EXPECT_EQ(dialog.Message(), L"The game Sorvo was not found at " + longRoot +
                                  L" path. Please enable automatic updating in Launcher again.");
  TextRect rect;
  const String lines = dialog.LayoutMessage(FixedMetrics(), 231, rect);
  EXPECT_EQ(rect.Width(), 1500);
  EXPECT_NE(lines.find(L"\n" + longRoot + L"\n"), String::npos);
  dialog.Show();
  dialog.OnCancel();
  EXPECT_EQ(closed, 1);
  {
    BrokenAppDialog dropped(registry_, nullptr, [&closed] { ++closed; }, L"G");
    dropped.Show();
  }
  EXPECT_EQ(closed, 1);
  // An id that is not registered gives an empty title and folder, which leaves two spaces in a row
  // at both places in the message.
  BrokenAppDialog missing(registry_, nullptr, nullptr, L"nobody");
  EXPECT_EQ(missing.Message(),
            L"The game  was not found at  path. Please enable automatic updating in Launcher again.");
}

}  // namespace
