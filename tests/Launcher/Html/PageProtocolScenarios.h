#pragma once
// The page protocol seen from the launcher, played on any page host: a page
// from the resources loads and sizes its window, its form posts become
// commands with their fields (two in a row as well), script functions get
// their texts exactly, and navigations away from the own pages go to the
// system browser. The desktop test plays it in WebKit under a virtual
// display, the headless test on the headless host; a PageDriver makes the
// page act in either.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/Html/HtmlViewMessages.h"
#include "Launcher/Html/HtmlWnd.h"
#include "Launcher/Html/LauncherHtmlView.h"
#include "Launcher/Page/LauncherPostCmdCreator.h"
#include "Launcher/Page/PageScriptTrace.h"
#include "Platform/Messages/MessageLoop.h"
#include "Platform/Resources/Resources.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::testing {

// The test's pages, served as program resources.
inline const char kTestPage[] = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Launcher page test</title>
<style>
body { margin: 0; background: #1d3557; color: #f1faee; font: 18px sans-serif; }
h1 { margin: 24px; font-size: 28px; color: #e9c46a; }
p { margin: 24px; }
iframe { margin: 24px; width: 300px; height: 80px; border: 2px solid #e63946; background: #f1faee; }
</style></head>
<body style="width:640px;height:400px">
<h1 id="heading">Page from the resources</h1>
<p id="echo">quotes, angle brackets, non-ASCII</p>
<p><a id="outside" href="/outside-link">a link to the web</a></p>
<form id="cmd_form" name="cmd_form" method="post" action="tarrow_launcher:"></form>
<iframe id="inner" name="inner" src="inner.htm"></iframe>
<script>
function doCMD(fields) {
  var form = document.getElementById('cmd_form');
  while (form.firstChild) form.removeChild(form.firstChild);
  for (var name in fields) {
    var input = document.createElement('input');
    input.type = 'hidden';
    input.name = name;
    input.value = fields[name];
    form.appendChild(input);
  }
  form.submit();
}
function postTwo() { doCMD({cmd: 'PCMD_ON_CANCEL'}); doCMD({cmd: 'PCMD_ON_CHANGE_CONTENT', content: 'hd1'}); }
function echoBack(first, second) {
  document.getElementById('echo').textContent = first;
  doCMD({cmd: 'PCMD_ON_OPEN_URI', uri: first, second: second});
}
function setOutside(url) { document.getElementById('outside').href = url; }
function followOutside() { document.getElementById('outside').click(); }
function goOutside(url) { location.href = url; }
function openWindow(url) { window.open(url, '_blank'); }
function frameDo(what) { document.getElementById('inner').contentWindow.postMessage(what, '*'); }
</script></body></html>)html";

inline const char kInnerPage[] = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>inner</title></head>
<body style="background:#f1faee">
<a id="link" href="about:blank">a link in the frame</a>
<form id="form" method="post" action="tarrow_launcher:"><input type="hidden" name="cmd" value="PCMD_ON_EXIT"></form>
<script>
window.addEventListener('message', function (event) {
  var what = String(event.data);
  if (what.indexOf('link ') === 0) { var link = document.getElementById('link'); link.href = what.substring(5); link.click(); }
  if (what === 'post') document.getElementById('form').submit();
});
</script></body></html>)html";

inline const platform::ResourceEntry kTestPages[] = {
    {"testpage/page.htm", reinterpret_cast<const unsigned char*>(kTestPage), sizeof kTestPage - 1},
    {"testpage/inner.htm", reinterpret_cast<const unsigned char*>(kInnerPage), sizeof kInnerPage - 1},
};
inline const wchar_t kTestPageUrl[] = L"res://SorvoLauncher/htm/testpage/page.htm";

// Texts a page function must receive exactly.
inline const wchar_t kTrickyText[] =
    L"He said \"hi\" & left <b>bold</b> 'quoted' \\ back % 100% + plus \u00e9\u00fc\u00df \u65e5\u672c\u8a9e "
    L"\xD83D\xDE00 </script>";
inline const wchar_t kSecondText[] = L"second <&> \u0416";

// The host window of the tests: the launcher's view, and every command,
// redirect and completed document recorded before the window acts on it.
class RecordingHtmlWnd : public zmHtmlWnd {
 public:
  RecordingHtmlWnd(platform::MessageLoop& loop, std::unique_ptr<IPageHost> host)
      : zmHtmlWnd(loop, std::move(host), false) {
    Create(platform::WindowRef());
    GetView()->SetPostCmdCreator(&creator_);
  }

  std::vector<std::unique_ptr<http::PostCmd>> commands;
  std::vector<String> redirects;
  std::vector<PageInput> inputs;
  int documents = 0;

 protected:
  std::unique_ptr<zmHtmlView> CreateView(IPageHost& host, platform::WindowRef parent) override {
    return std::make_unique<LauncherHtmlView>(host, std::move(parent));
  }
  bool PreTranslateMessage(const PageInput& input) override {
    inputs.push_back(input);
    return zmHtmlWnd::PreTranslateMessage(input);
  }
  void WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override {
    if (message == WM_USER_ON_POST_CMD) {
      commands.emplace_back(reinterpret_cast<http::PostCmd*>(wparam));
    } else if (message == WM_USER_ON_REDIRECT) {
      std::unique_ptr<String> url(reinterpret_cast<String*>(wparam));
      redirects.push_back(*url);
    } else {
      if (message == WM_USER_DOCUMENT_COMPLETE) ++documents;
      zmHtmlWnd::WindowProc(message, wparam, lparam);
    }
  }

 private:
  LauncherPostCmdCreator creator_;
};

// Makes the page act: through its own script in a real engine, or as the
// engine would report it on the headless host.
class PageDriver {
 public:
  virtual ~PageDriver() = default;
  // The page's postTwo(): PCMD_ON_CANCEL, then PCMD_ON_CHANGE_CONTENT with content=hd1.
  virtual void PostTwo() = 0;
  // After the page's echoBack(first, second) ran (the test calls it): the
  // page posts PCMD_ON_OPEN_URI with uri=first and second=second.
  virtual void AfterEchoBack(const String& first, const String& second) = 0;
  // The user clicks a link of the top-level page to the address.
  virtual void FollowTopLink(const String& url) = 0;
  // The user clicks a link inside the frame; true when the frame loaded it.
  virtual bool FollowFrameLink(const String& url) = 0;
  // The frame posts its command form.
  virtual void PostFromFrame() = 0;
  virtual void OpenWindow(const String& url) = 0;
};

// Runs the loop until the condition holds, within a bound only a hang
// reaches: on a busy machine starting the web engine's processes alone
// has taken over 30 s.
inline bool PumpUntil(platform::MessageLoop& loop, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < end) {
    loop.DispatchPending();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Runs the loop a little longer, for things that must not happen.
inline void PumpAWhile(platform::MessageLoop& loop, int rounds = 100) {
  for (int i = 0; i < rounds; ++i) {
    loop.DispatchPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

inline std::vector<std::pair<String, String>> SortedFields(const http::PostCmd& command) {
  std::vector<std::pair<String, String>> fields(command.fields.begin(), command.fields.end());
  std::sort(fields.begin(), fields.end());
  return fields;
}

class PageProtocol {
 public:
  PageProtocol(platform::MessageLoop& loop, RecordingHtmlWnd& window, PageDriver& page)
      : loop_(loop), window_(window), page_(page) {}

  void LoadsThePage() {
    window_.GetView()->Navigate(kTestPageUrl);
    ASSERT_TRUE(PumpUntil(loop_, [&] { return window_.documents == 1; })) << "the page did not load";
    EXPECT_EQ(window_.GetView()->GetTitle(), L"Launcher page test");
    EXPECT_EQ(window_.GetPageWidth(), 640);
    EXPECT_EQ(window_.GetPageHeight(), 400);
    EXPECT_TRUE(window_.commands.empty());
    EXPECT_TRUE(window_.redirects.empty());
  }

  void TwoPostsInARowBothArrive() {
    page_.PostTwo();
    ASSERT_TRUE(PumpUntil(loop_, [&] { return window_.commands.size() >= 2; })) << window_.commands.size();
    PumpAWhile(loop_);
    ASSERT_EQ(window_.commands.size(), 2u);
    EXPECT_EQ(window_.commands[0]->command, LauncherPostCmdCreator::PCMD_ON_CANCEL);
    EXPECT_EQ(SortedFields(*window_.commands[0]), (std::vector<std::pair<String, String>>{{L"cmd", L"PCMD_ON_CANCEL"}}));
    // Not one of the launcher's commands: delivered with -1.
    EXPECT_EQ(window_.commands[1]->command, -1);
    EXPECT_EQ(SortedFields(*window_.commands[1]),
              (std::vector<std::pair<String, String>>{{L"cmd", L"PCMD_ON_CHANGE_CONTENT"}, {L"content", L"hd1"}}));
    // The page stayed: no new document.
    EXPECT_EQ(window_.documents, 1);
    window_.commands.clear();
  }

  void ScriptCallsCarryTextsExactly(const std::string& tracePath) {
    ASSERT_TRUE(window_.GetView()->CallJScript(L"echoBack", {kTrickyText, kSecondText}));
    page_.AfterEchoBack(kTrickyText, kSecondText);
    ASSERT_TRUE(PumpUntil(loop_, [&] { return !window_.commands.empty(); })) << "the page did not answer";
    const http::PostCmd& echoed = *window_.commands[0];
    EXPECT_EQ(echoed.command, LauncherPostCmdCreator::PCMD_ON_OPEN_URI);
    ASSERT_TRUE(echoed.HasParam(L"uri"));
    EXPECT_EQ(String(echoed.GetParam(L"uri")), String(kTrickyText));
    EXPECT_EQ(String(echoed.GetParam(L"second")), String(kSecondText));
    EXPECT_EQ(window_.documents, 1);
    // One trace line per call, the texts as JSON strings.
    const std::string trace = ReadBytes(tracePath);
    EXPECT_NE(trace.find(utils::FormatPageCall(L"echoBack", {kTrickyText, kSecondText}) + "\n"), std::string::npos)
        << trace;
    window_.commands.clear();
  }

  void TopLevelLinksGoToTheSystemBrowser(const String& url) {
    page_.FollowTopLink(url);
    ASSERT_TRUE(PumpUntil(loop_, [&] { return !window_.redirects.empty(); })) << "no redirect";
    EXPECT_EQ(window_.redirects, std::vector<String>{url});
    PumpAWhile(loop_);
    EXPECT_EQ(window_.documents, 1) << "the page was left";
    window_.redirects.clear();
  }

  void NewWindowsGoToTheSystemBrowser(const String& url) {
    page_.OpenWindow(url);
    ASSERT_TRUE(PumpUntil(loop_, [&] { return !window_.redirects.empty(); })) << "no redirect";
    EXPECT_EQ(window_.redirects, std::vector<String>{url});
    EXPECT_EQ(window_.documents, 1);
    window_.redirects.clear();
  }

  void FramesKeepTheirLinksAndPostNoCommands(const String& url) {
    page_.PostFromFrame();
    PumpAWhile(loop_, 200);
    EXPECT_TRUE(window_.commands.empty());
    EXPECT_TRUE(page_.FollowFrameLink(url));
    PumpAWhile(loop_, 100);
    EXPECT_TRUE(window_.redirects.empty());
    EXPECT_TRUE(window_.commands.empty());
    EXPECT_EQ(window_.documents, 1);
  }

 private:
  platform::MessageLoop& loop_;
  RecordingHtmlWnd& window_;
  PageDriver& page_;
};

}  // namespace zm::testing
