// The HTML view and its host window on the headless page host: the same
// page protocol as on the desktop, and the view's own rules (what counts as
// a command, what is measured, what goes to the system browser).

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "Launcher/Html/PageProtocolScenarios.h"
#include "Launcher/Page/HeadlessPageHost.h"
#include "Launcher/Page/PageUrls.h"

namespace {

using zm::String;
using zm::testing::PumpUntil;
using zm::testing::RecordingHtmlWnd;
using Frame = PageNavigation::Frame;

// What the desktop's relay posts for a form: names and values
// percent-encoded from UTF-8, blanks as "%20".
std::string FormEncode(const std::vector<std::pair<String, String>>& fields) {
  // Names and values go through the same escaping, so an "&" or "=" inside a text cannot be taken
  // for a separator: {x, "a&b"} and {y, "é"} become "x=a%26b&y=%C3%A9". No fields give an empty
  // body.
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    for (const String* text : {&name, &value}) {
      // The bytes are read as unsigned: a negative char would be out of range for std::isalnum,
      // and "%02X" would print it widened to more than two digits.
      for (const unsigned char c : text->ToUtf8()) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
          body += static_cast<char>(c);
        } else {
          // Room for one escape such as "%2C" and its terminator, no more.
          char escaped[4];
          std::snprintf(escaped, sizeof escaped, "%%%02X", c);
          body += escaped;
        }
      }
      // The addresses are compared, not the texts, so a field whose name equals its value still
      // gets exactly one "=".
      if (text == &name) body += '=';
    }
  }
  return body;
}

// The page acts as a rendering engine would report it.
class HeadlessDriver : public zm::testing::PageDriver {
 public:
  // The host is only borrowed. In these tests the window owns it, so the driver must not be used
  // once the window is gone.
  explicit HeadlessDriver(HeadlessPageHost& host) : host_(host) {}

  // The loop does not run between the two posts, so the second is made before the first command
  // has been handled.
  void PostTwo() override {
    host_.SubmitForm(L"tarrow_launcher:", FormEncode({{L"cmd", L"PCMD_ON_CANCEL"}}));
    host_.SubmitForm(L"tarrow_launcher:", FormEncode({{L"cmd", L"PCMD_ON_CHANGE_CONTENT"}, {L"content", L"hd1"}}));
  }
  // No script runs on this host, so the driver stands in for echoBack: it checks that the call was
  // recorded with both texts unchanged, then posts the answer the page's own function would post.
  // A failed assertion returns from this method only; the scenario that called it goes on and
  // waits for an answer that was not sent.
  void AfterEchoBack(const String& first, const String& second) override {
    ASSERT_FALSE(host_.Calls().empty());
    EXPECT_EQ(host_.Calls().back().function, L"echoBack");
    EXPECT_EQ(host_.Calls().back().arguments, (std::vector<String>{first, second}));
    host_.SubmitForm(L"tarrow_launcher:",
                     FormEncode({{L"cmd", L"PCMD_ON_OPEN_URI"}, {L"uri", first}, {L"second", second}}));
  }
  void FollowTopLink(const String& url) override { host_.FollowLink(url, Frame::Main); }
  // The host's answer is passed on because the scenario expects the frame to load the link.
  // FollowTopLink drops it, since that scenario looks at the recorded redirects instead.
  bool FollowFrameLink(const String& url) override { return host_.FollowLink(url, Frame::Sub); }
  // The same kind of form counts as a command when the main frame posts it; only the frame differs
  // here.
  void PostFromFrame() override {
    host_.SubmitForm(L"tarrow_launcher:", FormEncode({{L"cmd", L"PCMD_ON_EXIT"}}), Frame::Sub);
  }
  void OpenWindow(const String& url) override { host_.OpenWindow(url); }

 private:
  HeadlessPageHost& host_;
};

// Gives each test a fresh loop, a recording window on a headless host, and a trace file in a
// folder of its own. Tests act through the raw host pointer and read the outcome from the window's
// recorded lists after running the loop.
class HtmlViewTest : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so the trace variable is already set when
  // the host and window are made. The raw pointer has to be taken before the move, because the
  // window then owns the host.
  HtmlViewTest() {
    zm::platform::RegisterResources(zm::testing::kTestPages, 2);
    auto host = std::make_unique<HeadlessPageHost>(loop_);
    host_ = host.get();
    window_ = std::make_unique<RecordingHtmlWnd>(loop_, std::move(host));
  }
  // The window goes first, while the loop, the trace setting and the registered pages still exist.
  // Left to member destruction, it would outlive the trace setting and the folder. The host goes
  // with it, so host_ must not be used after the reset.
  ~HtmlViewTest() override {
    window_.reset();
    zm::platform::UnregisterResources(zm::testing::kTestPages);
  }

  // Serves only as a test's first load, since it waits for a count of exactly one document. Its
  // assertion returns from Load alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test itself.
  void Load() {
    window_->GetView()->Navigate(zm::testing::kTestPageUrl);
    ASSERT_TRUE(PumpUntil(loop_, [&] { return window_->documents == 1; }));
  }

  // The order of these members matters: the window uses the loop, the trace path is built from the
  // folder, and the setting is built from the path. Each must be declared after what it needs.
  zm::platform::MessageLoop loop_{zm::platform::MessageLoop::OnDefaultContext()};
  HeadlessPageHost* host_ = nullptr;
  std::unique_ptr<RecordingHtmlWnd> window_;
  zm::testing::TempFolder folder_;
  std::string trace_ = (folder_ / "page.trace").string();
  zm::testing::ScopedEnvironment traceSetting_{zm::utils::kPageTraceVariable, trace_};
};

// The scenarios share one window and one loaded page. Loading comes first and ends the test if it
// fails, because the later scenarios expect a document count that stays at 1. Those that expect
// commands or redirects clear them, so that the next starts with empty lists.
TEST_F(HtmlViewTest, ThePageProtocol) {
  HeadlessDriver page(*host_);
  zm::testing::PageProtocol protocol(loop_, *window_, page);
  ASSERT_NO_FATAL_FAILURE(protocol.LoadsThePage());
  // The host window took the page's size and title.
  EXPECT_EQ(host_->Width(), 640);
  EXPECT_EQ(host_->Height(), 400);
  EXPECT_EQ(host_->WindowTitle(), L"Launcher page test");
  protocol.TwoPostsInARowBothArrive();
  protocol.ScriptCallsCarryTextsExactly(trace_);
  protocol.TopLevelLinksGoToTheSystemBrowser(L"https://example.org/news?id=1");
  protocol.NewWindowsGoToTheSystemBrowser(L"https://example.org/window");
  protocol.FramesKeepTheirLinksAndPostNoCommands(L"https://example.org/in-frame");
}

// CallJScript answers false when it holds a call back and true when it makes it at once. The
// host's recorded calls and the trace file are both checked, so a call that is traced but not
// made, or made too early, shows up.
TEST_F(HtmlViewTest, ScriptCallsWaitForADocumentThenArriveInOrder) {
  // The page asks for its first calls before the host has measured it:
  // they are held, not lost.
  EXPECT_FALSE(window_->GetView()->CallJScript(L"echoBack", {L"a"}));
  // "about:blank" is no document of the page.
  window_->GetView()->Navigate(L"about:blank");
  zm::testing::PumpAWhile(loop_, 20);
  EXPECT_EQ(window_->documents, 0);
  EXPECT_FALSE(window_->GetView()->CallJScript(L"echoBack", {L"b", L"c"}));
  EXPECT_TRUE(host_->Calls().empty());
  // A held call leaves no trace line yet; the line is written when the call is made.
  EXPECT_EQ(zm::testing::ReadBytes(trace_), "");
  ASSERT_NO_FATAL_FAILURE(Load());
  // Made, in order, once the document is there.
  EXPECT_EQ(zm::testing::ReadBytes(trace_), "echoBack(\"a\")\nechoBack(\"b\", \"c\")\n");
  ASSERT_EQ(host_->Calls().size(), 2u);
  EXPECT_EQ(host_->Calls()[1].arguments, (std::vector<String>{L"b", L"c"}));
  EXPECT_TRUE(window_->GetView()->CallJScript(L"echoBack"));
  // Two held calls plus the direct one. The count must still be 3 after the next document, or the
  // held calls were delivered again.
  EXPECT_EQ(host_->Calls().size(), 3u);
  // A later document gets no second delivery.
  window_->GetView()->Navigate(zm::testing::kTestPageUrl);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return window_->documents == 2; }));
  EXPECT_EQ(host_->Calls().size(), 3u);
}

TEST_F(HtmlViewTest, WhatCountsAsACommand) {
  ASSERT_NO_FATAL_FAILURE(Load());
  const std::string body = "cmd=PCMD_ON_EXIT";
  const struct {
    const wchar_t* url;
    Frame frame;
    bool command;
  } cases[] = {
      {L"res://SorvoLauncher/htm/testpage/tarrow_launcher:", Frame::Main, true},
      // The engine could not tell the frame; only own pages get this far.
      {L"res://SorvoLauncher/htm/testpage/tarrow_launcher:", Frame::Unknown, true},
      {L"res://SorvoLauncher/htm/testpage/tarrow_launcher:", Frame::Sub, false},
      // The prefix must be the whole last segment's start, of an own page.
      {L"res://SorvoLauncher/htm/tarrow_launcher:/page.htm", Frame::Main, false},
      {L"res://SorvoLauncher/htm/testpage/page.htm?next=tarrow_launcher:", Frame::Main, false},
      {L"RES://SorvoLauncher/htm/testpage/tarrow_launcher:", Frame::Main, false},
      {L"https://example.org/tarrow_launcher:", Frame::Main, false},
      {L"https://example.org/tarrow_launcher:", Frame::Sub, false},
  };
  // Each row starts with empty lists, so a command left over from the row before cannot count for
  // this one.
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.url).ToUtf8());
    window_->commands.clear();
    window_->redirects.clear();
    PageNavigation navigation;
    navigation.url = c.url;
    navigation.frame = c.frame;
    navigation.body = body;
    // The view is asked directly, without the host in between, so that it sees exactly the address
    // and frame of the row. The answer tells whether the navigation may go on.
    const bool goesOn = window_->GetView()->OnBeforeNavigate(navigation);
    // Commands reach the window as posted messages and are recorded only when the loop runs. The
    // short wait also gives an unwanted command time to appear.
    zm::testing::PumpAWhile(loop_, 5);
    EXPECT_EQ(window_->commands.size(), c.command ? 1u : 0u);
    // A command's navigation must be stopped, or the page would be left for the form's address.
    // The other rows do not check the answer, because some of them load and others are redirected.
    if (c.command) {
      EXPECT_FALSE(goesOn);
      EXPECT_EQ(window_->commands[0]->command, LauncherPostCmdCreator::PCMD_ON_EXIT);
    }
  }
}

// An unknown frame is treated differently here than for commands: a command from it is accepted,
// but its navigation to another site is not sent to the system browser.
TEST_F(HtmlViewTest, OnlyTopLevelNavigationsAwayFromTheOwnPagesAreRedirected) {
  ASSERT_NO_FATAL_FAILURE(Load());
  const struct {
    const wchar_t* url;
    Frame frame;
    bool redirected;
  } cases[] = {
      {L"https://example.org/", Frame::Main, true},
      {L"mailto:support@example.org", Frame::Main, true},
      {L"https://example.org/", Frame::Sub, false},
      {L"https://example.org/", Frame::Unknown, false},
      {L"about:blank", Frame::Main, false},
      {L"about:blank#x", Frame::Main, true},
      {L"res://SorvoLauncher/htm/testpage/page.htm", Frame::Main, false},
      // "res://" exactly, as the Windows original compared.
      {L"Res://SorvoLauncher/htm/testpage/page.htm", Frame::Main, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.url).ToUtf8());
    window_->redirects.clear();
    PageNavigation navigation;
    navigation.url = c.url;
    navigation.frame = c.frame;
    const bool goesOn = window_->GetView()->OnBeforeNavigate(navigation);
    zm::testing::PumpAWhile(loop_, 5);
    // Stopping and redirecting go together: a navigation goes on exactly when it is not handed to
    // the system browser. Comparing the whole list also catches a redirect made twice.
    EXPECT_EQ(goesOn, !c.redirected);
    EXPECT_EQ(window_->redirects, c.redirected ? std::vector<String>{c.url} : std::vector<String>{});
  }
}

// The leading number of a size is taken and its unit ignored, so " 12em" gives 12, while "auto"
// has no number and gives 0. A negative size is kept as it is. The rows depend on their order: the
// one without a body expects the 800 and 580 left by the row before it, and the last one changes
// the width but keeps the height of 580.
TEST_F(HtmlViewTest, DocumentsAreMeasuredByTheirBodyStyle) {
  ASSERT_NO_FATAL_FAILURE(Load());
  const struct {
    // An empty optional means there was no body to ask; an empty string means a body whose style
    // names no size.
    std::optional<String> width;
    std::optional<String> height;
    std::int32_t expectedWidth;
    std::int32_t expectedHeight;
  } cases[] = {
      {String(L"1016px"), String(L"600px"), 1016, 600},
      {String(L"auto"), String(L" 12em"), 0, 12},
      // No size in the style: the defaults.
      {String(), String(), 800, 580},
      // No body to ask: the sizes of the last document stay.
      {std::nullopt, std::nullopt, 800, 580},
      {String(L"-5px"), std::nullopt, -5, 580},
  };
  // Load has already counted one document, so each row waits for one more than the count so far.
  int documents = window_->documents;
  for (const auto& c : cases) {
    PageDocument document;
    document.url = L"res://SorvoLauncher/htm/testpage/other.htm";
    document.title = L"other";
    document.bodyWidth = c.width;
    document.bodyHeight = c.height;
    window_->GetView()->OnDocumentComplete(document);
    ASSERT_TRUE(PumpUntil(loop_, [&] { return window_->documents == documents + 1; }));
    documents = window_->documents;
    EXPECT_EQ(window_->GetPageWidth(), c.expectedWidth);
    EXPECT_EQ(window_->GetPageHeight(), c.expectedHeight);
    EXPECT_EQ(host_->Width(), c.expectedWidth);
  }
  // Documents that are not the own pages are neither measured nor reported.
  for (const wchar_t* url : {L"about:blank", L"https://example.org/"}) {
    PageDocument document;
    document.url = url;
    document.bodyWidth = String(L"10px");
    window_->GetView()->OnDocumentComplete(document);
  }
  zm::testing::PumpAWhile(loop_, 20);
  EXPECT_EQ(window_->documents, documents);
  // Still the width of the last row, not the 10 that the foreign documents carried.
  EXPECT_EQ(window_->GetPageWidth(), -5);
}

// Pressing the button only starts the closing; the window is destroyed while the loop runs.
// Afterwards the host is hidden and the window refuses further messages by returning false.
TEST_F(HtmlViewTest, TheCloseButtonClosesThroughTheWindow) {
  bool closed = false;
  window_->SetOnDestroyed([&] { closed = true; });
  host_->Show(IPageHost::ShowMode::Normal);
  host_->PressClose();
  ASSERT_TRUE(PumpUntil(loop_, [&] { return closed; }));
  EXPECT_TRUE(window_->IsDestroyed());
  EXPECT_EQ(host_->Shown(), IPageHost::ShowMode::Hidden);
  EXPECT_FALSE(window_->PostMessage(WM_USER_DOCUMENT_COMPLETE));
}

TEST_F(HtmlViewTest, TheZoomIsTheOnlyBrowserCommand) {
  zm::platform::Variant out;
  window_->GetView()->ExecWB(zm::utils::OLECMDID_OPTICAL_ZOOM, zm::utils::OLECMDEXECOPT_DONTPROMPTUSER,
                             zm::platform::Variant::Int(150), out);
  EXPECT_EQ(out.lVal(), 150);
  EXPECT_EQ(host_->GetZoomPercent(), 150);
  zm::platform::Variant untouched;
  // Any other command number does nothing: the 75 is not applied and the result variant stays
  // empty.
  window_->GetView()->ExecWB(1, 0, zm::platform::Variant::Int(75), untouched);
  EXPECT_EQ(host_->GetZoomPercent(), 150);
  EXPECT_EQ(untouched.Type(), zm::platform::VT_EMPTY);
}

}  // namespace

namespace {

// Pluses have to become blanks before the escapes are decoded. "a%2Bb+c++d" first becomes "a%2Bb c
// d" and then "a+b c  d"; the other way round, the escaped plus would end as a blank too. A field
// is split at its first "=", so "uri=x=1+2" keeps "x=1 2" as its value.
TEST_F(HtmlViewTest, AFormBodyReadsAPlusAsABlankAndAnEscapedPlusAsAPlus) {
  ASSERT_NO_FATAL_FAILURE(Load());
  const struct {
    const char* body;
    const wchar_t* name;
    const wchar_t* value;
  } cases[] = {
      {"cmd=PCMD_ON_PLAY&launch_options=safe%2C+reset_graphics", L"launch_options", L"safe, reset_graphics"},
      {"cmd=PCMD_ON_PLAY&launch_options=safe%2C%20reset_graphics", L"launch_options", L"safe, reset_graphics"},
      {"cmd=PCMD_ON_OPEN_URI&uri=a%2Bb+c++d", L"uri", L"a+b c  d"},
      // A value may hold "=", and is still a value.
      {"cmd=PCMD_ON_OPEN_URI&uri=x=1+2", L"uri", L"x=1 2"},
      // Names are taken as they come.
      {"cmd=PCMD_ON_OPEN_URI&a+b=1", L"a+b", L"1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    window_->commands.clear();
    host_->SubmitForm(L"tarrow_launcher:", c.body);
    ASSERT_TRUE(PumpUntil(loop_, [&] { return window_->commands.size() == 1; }));
    const wchar_t* value = window_->commands[0]->GetParam(c.name);
    // Stops the test before a missing parameter is turned into a String.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(String(value), String(c.value));
  }
}

TEST_F(HtmlViewTest, TheBrowsersOwnShortcutsNeverReachThePage) {
  ASSERT_NO_FATAL_FAILURE(Load());
  // Letter keys use their character code as the key number. The kind is left at its default, a key
  // being pressed; only the Ctrl+P release below changes it.
  const auto key = [](char name, bool ctrl) {
    PageInput input;
    input.key = static_cast<std::uint32_t>(name);
    input.ctrl = ctrl;
    return input;
  };
  const auto button = [](PageInput::Kind kind, int number) {
    PageInput input;
    input.kind = kind;
    input.button = number;
    return input;
  };
  // The zeros are placeholders, replaced by the function key numbers just below. F2 is the number
  // after F1 and shows that the neighbour of a blocked key still gets through.
  PageInput f1 = key(0, false), f5 = key(0, true), f2 = key(0, false);
  f1.key = PageInput::kKeyF1;
  f5.key = PageInput::kKeyF5;
  f2.key = PageInput::kKeyF1 + 1;
  PageInput ctrlUp = key('P', true);
  ctrlUp.kind = PageInput::Kind::KeyUp;
  const struct {
    const char* name;
    PageInput input;
    bool reachesPage;
  } cases[] = {
      {"Ctrl+N", key('N', true), false},
      {"Ctrl+P", key('P', true), false},
      {"Ctrl+O", key('O', true), false},
      {"Ctrl+L", key('L', true), false},
      {"F1", f1, false},
      {"Ctrl+F5", f5, false},
      {"F2", f2, true},
      {"N", key('N', false), true},
      {"P", key('P', false), true},
      {"Ctrl+A", key('A', true), true},
      {"letting Ctrl+P go", ctrlUp, true},
      {"middle button down", button(PageInput::Kind::ButtonDown, PageInput::kMiddleButton), false},
      {"middle button up", button(PageInput::Kind::ButtonUp, PageInput::kMiddleButton), false},
      {"middle double click", button(PageInput::Kind::ButtonDoubleClick, PageInput::kMiddleButton), false},
      {"left button", button(PageInput::Kind::ButtonDown, PageInput::kLeftButton), true},
      {"right button", button(PageInput::Kind::ButtonUp, PageInput::kRightButton), true},
      {"wheel", button(PageInput::Kind::Wheel, 0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Input answers whether the page gets the event. Blocking is by exact combination: Ctrl+A
    // passes although Ctrl+P does not, and releasing P passes because only the press is held back.
    EXPECT_EQ(host_->Input(c.input), c.reachesPage);
  }
}

// Uses a host and window of its own, because the fixture's host was made before the input variable
// was set.
TEST_F(HtmlViewTest, APageInputFileActsForThePageOnceItHasLoaded) {
  const std::string file = (folder_ / "page.input").string();
  // The third line is not a valid instruction and must not stop what follows. The last one has no
  // line end and is cut inside its command name.
  zm::testing::WriteBytes(file, "submit cmd=PCMD_ON_EXIT\nkey P ctrl\nbogus line\nsubmit cmd=PCMD_ON_CAN");
  zm::testing::ScopedEnvironment input(kPageInputVariable, file);
  auto host = std::make_unique<HeadlessPageHost>(loop_);
  HeadlessPageHost* reader = host.get();
  RecordingHtmlWnd window(loop_, std::move(host));
  // Nothing happens before the page is there.
  zm::testing::PumpAWhile(loop_, 60);
  EXPECT_TRUE(window.commands.empty());
  window.GetView()->Navigate(zm::testing::kTestPageUrl);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return window.commands.size() == 1; }));
  EXPECT_EQ(window.commands[0]->command, LauncherPostCmdCreator::PCMD_ON_EXIT);
  // A line is taken only once it is whole.
  std::ofstream(file, std::ios::app) << "CEL\nclose\n";
  bool closed = false;
  window.SetOnDestroyed([&] { closed = true; });
  ASSERT_TRUE(PumpUntil(loop_, [&] { return closed; }));
  // Exactly two: had the cut line been taken early, it would have arrived as a command of its own.
  ASSERT_EQ(window.commands.size(), 2u);
  EXPECT_EQ(window.commands[1]->command, LauncherPostCmdCreator::PCMD_ON_CANCEL);
  EXPECT_EQ(reader->Shown(), IPageHost::ShowMode::Hidden);
  // An unknown key or modifier makes the line fail, while F12 is accepted even though the window
  // is already closed.
  EXPECT_FALSE(reader->PerformInputLine("key F13"));
  EXPECT_FALSE(reader->PerformInputLine("key L shift"));
  EXPECT_TRUE(reader->PerformInputLine("key F12"));
}

}  // namespace
