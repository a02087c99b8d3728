// The launcher's own page from the program's resources in WebKitGTK on a
// virtual display (Xvfb): it loads in several languages, its buttons
// and dialogs send their commands, every function the launcher calls
// changes what the player sees, news from the network stays inert, and
// slides installed beside the game show their pictures. Screenshots of the
// main states are kept under <build>/artifacts/launcher_page.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Launcher/Html/PageProtocolScenarios.h"
#include "Launcher/Ui/WebKitPageHost.h"
#include "Base/Xml/LocalizedResources.h"
#include "support/LocalizedTexts.h"
#include "support/Desktop/VirtualSession.h"

namespace {

using zm::String;
using zm::testing::PumpAWhile;
using zm::testing::PumpUntil;
using zm::testing::RecordingHtmlWnd;

// Each test starts by asking Inside() and otherwise passes its own full name to Run, so that
// string must follow when a test is renamed. TEST bodies return void, which is why the result of
// Run can be returned directly.
constexpr zm::testing::VirtualSession kSession{"ZM_LAUNCHER_PAGE_SESSION"};

String PageUrl(const wchar_t* folder) {
  return String(L"res://SorvoLauncher/htm/sorvo/html/localized/") + folder + L"/launcher.htm";
}

// What the launcher sends when the page has loaded (texts as the launcher
// words them).
const wchar_t kContentJson[] =
    LR"({"content":{"active_type":"sd","switch_to_type":"","force_completed":"false","is_wow64":"true",)"
    LR"("logo_overlay":{"key":"hd","text":"HD","tooltip_title":"HD content","tooltip_paragraph":"High-resolution textures."},)"
    LR"("content_type":{"sd":{"ready":"true","selectable":"true","sys_check":"false","description":"Standard content",)"
    LR"("extended_description":"Standard-resolution textures.","description_not_supported_system":"",)"
    LR"("play_dialog_title":"Standard content is ready","play_dialog_text":"You can play while the rest is installed.",)"
    LR"("part_complete_button_tooltip":"Standard content is installed.","part_complete_button_tooltip_title":"Standard content",)"
    LR"("part_complete_install_next_button_tooltip":"Play now.","part_complete_install_next_button_force_tooltip":"Play now and pause."},)"
    LR"("hd":{"ready":"false","selectable":"true","sys_check":"true","description":"HD content",)"
    LR"("extended_description":"High-resolution textures.","description_not_supported_system":"HD content needs a 64-bit system.",)"
    LR"("play_dialog_title":"HD content is not ready","play_dialog_text":"Play standard content meanwhile?",)"
    LR"("part_complete_button_tooltip":"","part_complete_button_tooltip_title":"HD content",)"
    LR"("part_complete_install_next_button_tooltip":"","part_complete_install_next_button_force_tooltip":""}}}})";
// The key "safe" is what comes back as launch_options when the entry is picked from the launch
// menu.
const wchar_t kLaunchTypes[] =
    LR"({"launch_types":{"safe":{"description_heading":"Launch the game in safe mode","description_paragraph":"with disabled game client mods"}}})";
// The keys "1" to "5" are the values the page works with: choosing 125% is reported as "2", not as
// a percentage. Entries 3 to 5 are disabled, which accounts for the three disabled inputs expected
// in the options dialog.
const wchar_t kZoomList[] =
    LR"({"zoomlist":{"1":{"enabled":"true","label":"100%"},"2":{"enabled":"true","label":"125%"},)"
    LR"("3":{"enabled":"false","label":"150%"},"4":{"enabled":"false","label":"175%"},"5":{"enabled":"false","label":"200%"}}})";
// Pairs of label and bytes per second, for example 128 KB/s = 128 * 1024 = 131072, with 0 standing
// for no limit. A limit that is not in the list is also accepted and gets a label computed by the
// page.
const wchar_t kSpeeds[] =
    L"Unlimited=0,128 KB/s=131072,256 KB/s=262144,512 KB/s=524288,1 MB/s=1048576,2 MB/s=2097152,3 MB/s=3145728,"
    L"5 MB/s=5242880,10 MB/s=10485760,25 MB/s=26214400";
// The outer b-dinamic-background block matters: the news texts accepted in these tests open with
// it, and one without it is refused. The id on the first link lets tests wait for the news and
// click it.
const wchar_t kNews[] =
    L"<div class=\"b-dinamic-background\"><div class=\"b-news-block\"><h3>News</h3><ul class=\"b-news-list\">"
    L"<li><span class=\"date\">12.05</span><a id=\"news_link\" href=\"https://example.test/news/1\">Season of the "
    L"Northern Lights begins</a></li>"
    L"<li><span class=\"date\">09.05</span><a href=\"https://example.test/news/2\">New harbour district and three "
    L"new quests</a></li>"
    L"<li><span class=\"date\">02.05</span><a href=\"https://example.test/news/3\">Weekend event: double rewards "
    L"for crafting</a></li>"
    L"<li><span class=\"date\">28.04</span><a href=\"https://example.test/news/4\">Patch notes 7.3</a></li>"
    L"</ul></div></div>";

// The first occurrence of what in text becomes with.
void Replace(std::wstring& text, const std::wstring& what, const std::wstring& with) {
  const std::size_t at = text.find(what);
  // A fatal assertion leaves just this helper, so the calling test goes on with the text
  // unchanged, though already marked as failed. Stopping here also keeps npos away from replace,
  // which would throw.
  ASSERT_NE(at, std::wstring::npos);
  text.replace(at, what.size(), with);
}

// Open has to come first in a test, since Call, Probe and the command helpers work on the window
// it creates. Call drives the page the way the launcher does, Probe and WaitFor look at the result
// inside the page, and the recorded commands show what the page sent back.
class LauncherPageGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp also runs in the outer process, which merely hands the test to the session and needs
    // no folders. The results of mkdir are ignored because the folders usually exist from an
    // earlier test.
    if (!kSession.Inside()) return;
    ::mkdir(ZM_ARTIFACTS_DIR, 0755);
    ::mkdir(ZM_ARTIFACTS_DIR "/launcher_page", 0755);
  }

  // Opens the page of the language folder; true once it asked for the
  // page-ready sequence.
  bool Open(const wchar_t* folder, const wchar_t* fragment = L"") {
    auto host = CreateWebKitPageHost();
    if (!host) return false;
    // The host is shown before its ownership moves to the window. It has to be visible, because
    // Toplevel skips hidden windows and Probe would then find no page.
    host->Show(IPageHost::ShowMode::Normal);
    window_ = std::make_unique<RecordingHtmlWnd>(loop_, std::move(host));
    window_->GetView()->Navigate(PageUrl(folder) + fragment);
    // Both conditions are needed: the document must have loaded, and the page's scripts must have
    // posted their first command, before any function is called in it.
    if (!PumpUntil(loop_, [&] { return window_->documents == 1 && !window_->commands.empty(); })) return false;
    // The page waits for its scripts before it posts.
    EXPECT_EQ(Commands(), std::vector<String>{L"PCMD_ON_LOAD_LAUNCHER"});
    // Neither WaitCommand nor ExpectNoCommand clears the list beforehand, so the load command
    // would otherwise be taken for the answer to a later step.
    window_->commands.clear();
    return true;
  }

  void Call(const wchar_t* function, const std::vector<String>& arguments = {}) {
    // A failed call ends this helper and not the test. Sequences of calls are therefore wrapped in
    // ASSERT_NO_FATAL_FAILURE where going on would make no sense.
    ASSERT_TRUE(window_->GetView()->CallJScript(function, arguments)) << String(function).ToUtf8();
  }

  // Runs the script in the page and gives its value as JSON text.
  std::string Probe(const std::string& script) {
    WebKitWebView* view = View();
    EXPECT_NE(view, nullptr);
    if (!view) return std::string();
    struct Result {
      bool done = false;
      std::string text;
    } result;
    // The script becomes the body of an inner function, so it has to return its value. A string
    // arrives with its JSON quotes, which is why expected texts contain them. A script that
    // returns undefined gives no JSON string, and the result stays empty.
    const std::string body = "return JSON.stringify((function () { " + script + " })());";
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE_VARDICT);
    // The callback is a plain C function pointer, so the lambda captures nothing and gets its
    // Result through the data argument. A script that throws ends up as a text starting with
    // "error: ", which a failed comparison then prints.
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, g_variant_builder_end(&none), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
          auto* out = static_cast<Result*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, &error);
          if (value && jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            // jsc_value_to_string hands over an allocated copy, so the text is taken into the
            // std::string first and the buffer then released with g_free.
            out->text = text;
            g_free(text);
          } else if (error) {
            out->text = std::string("error: ") + error->message;
          }
          // The finish call passes ownership of the value or of the error to the caller, so
          // whichever was set is released here.
          if (value) g_object_unref(value);
          if (error) g_error_free(error);
          out->done = true;
        },
        &result);
    // The callback is delivered through the GLib main context, so the loop has to run while
    // waiting. Blocking in any other way would keep the answer from arriving.
    EXPECT_TRUE(PumpUntil(loop_, [&] { return result.done; }));
    return result.text;
  }

  // The condition is placed inside an expression, so it must not contain statements. The double
  // negation makes the value a real boolean. An empty result or an error text differs from "true"
  // and counts as false.
  bool ProbeTrue(const std::string& condition) { return Probe("return !!(" + condition + ");") == "true"; }

  // Each round runs a new probe, which itself pumps the loop. A condition that throws because its
  // element does not exist yet is just false for that round, so callers may index into a selection
  // directly.
  bool WaitFor(const std::string& condition) {
    return PumpUntil(loop_, [&] { return ProbeTrue(condition); });
  }

  // The names of the commands that arrived, oldest first.
  std::vector<String> Commands() const {
    std::vector<String> names;
    for (const auto& command : window_->commands) names.push_back(String(command->GetParam(L"cmd")));
    return names;
  }

  // Clicks the element and waits for the one command it sends.
  std::map<String, String> ClickFor(const std::string& selector, const wchar_t* expected) {
    // Earlier commands are dropped so that the one found afterwards belongs to this click. The
    // selector must match exactly one element, and it is pasted into a single-quoted script
    // string, so it must not contain single quotes.
    window_->commands.clear();
    EXPECT_TRUE(ProbeTrue("$('" + selector + "').length === 1")) << selector;
    // The element's own click() is used because it also carries out the default action, such as
    // following a link. jQuery's trigger would run the handlers but not follow a link.
    Probe("$('" + selector + "')[0].click(); return 0;");
    return WaitCommand(expected);
  }

  std::map<String, String> WaitCommand(const wchar_t* expected) {
    std::map<String, String> fields;
    if (!PumpUntil(loop_, [&] { return !window_->commands.empty(); })) {
      ADD_FAILURE() << "no command, expected " << String(expected).ToUtf8();
      return fields;
    }
    // After the first command the loop runs a little longer, so that a second, unwanted one can
    // still arrive and break the comparison with a list of exactly one.
    PumpAWhile(loop_, 20);
    EXPECT_EQ(Commands(), std::vector<String>{expected});
    // The copied fields include "cmd" itself, as the full comparison in the options test shows.
    // Callers that read a field with [] get an empty text when it is missing, while at() throws.
    for (const auto& field : window_->commands[0]->fields) fields[field.first] = field.second;
    window_->commands.clear();
    return fields;
  }

  // Sends nothing, as far as a short wait can tell.
  void ExpectNoCommand() {
    PumpAWhile(loop_, 40);
    // The message after << is evaluated just when the assertion fails, and then the list has at
    // least one entry, so taking the first is fine. Clearing afterwards keeps a stray command from
    // failing later steps too.
    EXPECT_TRUE(Commands().empty()) << Commands()[0].ToUtf8();
    window_->commands.clear();
  }

  // The page-ready sequence of the launcher.
  void PageReady(const wchar_t* lang) {
    // The language list comes before the selection that refers to it. "zz" stands for a code the
    // page has no name for, and the list then shows the code itself.
    Call(L"InitLangs", {L"en,ru,de,fr,zz"});
    Call(L"SelectLang", {lang});
    Call(L"InitLaunchTypes", {kLaunchTypes});
    // The page drops the trailing slash, and state.update_url is later expected without it. The
    // address points at the local machine, so no outside server is involved.
    Call(L"setUpdateURL", {L"http://127.0.0.1:1/update/"});
    Call(L"setLaunchCount", {L"3"});
    Call(L"setOptionsDisplaySeedingMode", {L"SHOW"});
    Call(L"setOptionsSeedingMode", {L"ENABLE"});
    Call(L"setOptionsTorrentPort", {L"6881"});
    Call(L"InitSpeedLimits", {kSpeeds});
    Call(L"setOptionsDownloadingSpeedLimit", {L"0"});
    Call(L"setOptionsAutoUpdateType", {L"ENABLE"});
    Call(L"initWindowScalingOptions", {kZoomList});
    Call(L"setWindowScaling", {L"1"});
    Call(L"setDisplayRecovery", {L"SHOW", L"TRUE"});
    Call(L"setAutoUpdateControl", {L"ENABLED", L""});
    Call(L"setOptionsDisplayPreload", {L"SHOW"});
    Call(L"setPreloadState", {L"DISABLE"});
    Call(L"updateContentList", {kContentJson});
    Call(L"setDynamicContent", {kNews, L"install-id"});
    // Waits for the news and also for the end of the area's animation, so that screenshots and
    // size checks do not catch a half-faded state.
    ASSERT_TRUE(WaitFor("$('#news_link').length === 1 && !$('#static_area').is(':animated')"));
  }

  void Downloading() {
    Call(L"setStatusMsg", {L"Game client update: receiving updates...", L"DOWNLOADING"});
    // The arguments are percentage, statistics and speed. The page arranges them differently: the
    // speed on a first line, then the statistics with the percentage behind them.
    Call(L"setProgress", {L"42", L"1.2 / 2.9 GB | 4 min 12 s left", L"6.8 MB/s"});
    // FALSE shows the button without the delay that TRUE asks for. The wait below still has to
    // outlast its fade-in.
    Call(L"setProgressButton", {L"CANCEL", L"FALSE"});
    ASSERT_TRUE(WaitFor("$('#btn_cancel').is(':visible') && !$('#btn_cancel').is(':animated')"));
  }

  void Screenshot(const std::string& name) {
    PumpAWhile(loop_, 60);
    // Let the engine paint what the last calls changed.
    Probe("return new Promise(function (r) { requestAnimationFrame(function () { r(0); }); }) && 0;");
    PumpAWhile(loop_, 60);
    GtkWidget* toplevel = Toplevel();
    ASSERT_NE(toplevel, nullptr);
    GdkWindow* window = gtk_widget_get_window(toplevel);
    ASSERT_NE(window, nullptr);
    // Copies the window's pixels from its own upper left corner, so the picture is 800 by 580 when
    // the window fits the page exactly. The pixbuf belongs to the caller and is released at the
    // end.
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(shot), 800);
    EXPECT_EQ(gdk_pixbuf_get_height(shot), 580);
    const std::string path = std::string(ZM_ARTIFACTS_DIR "/launcher_page/") + name + ".png";
    EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
    g_object_unref(shot);
  }

  static GtkWidget* Toplevel() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = windows; item; item = item->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
      // GTK may keep further toplevel windows, so just a visible one with a web view as its direct
      // child counts. With several matches the last in the list wins, which is why tests destroy
      // one page before opening the next.
      if (child && WEBKIT_IS_WEB_VIEW(child) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
        found = GTK_WIDGET(item->data);
      }
    }
    // Frees the list nodes alone. The widgets still belong to GTK, and the pointer found stays
    // usable.
    g_list_free(windows);
    return found;
  }

  static WebKitWebView* View() {
    GtkWidget* toplevel = Toplevel();
    return toplevel ? WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(toplevel))) : nullptr;
  }

  // Declared before window_ because members are destroyed in reverse order: the window was built
  // on this loop and has to go first.
  zm::platform::MessageLoop loop_{zm::platform::MessageLoop::OnDefaultContext()};
  std::unique_ptr<RecordingHtmlWnd> window_;
};

TEST_F(LauncherPageGuiTest, EnglishPageStatesAndScriptFunctions) {
  if (!kSession.Inside()) return kSession.Run("LauncherPageGuiTest.EnglishPageStatesAndScriptFunctions");
  ASSERT_TRUE(Open(L"en")) << "the page did not load";
  EXPECT_EQ(window_->GetPageWidth(), 800);
  EXPECT_EQ(window_->GetPageHeight(), 580);
  EXPECT_EQ(window_->GetView()->GetTitle(), L"Sorvo Launcher");
  // The initial state: nothing to show, play disabled, the loader waits for news.
  EXPECT_TRUE(ProbeTrue("$('#play_button').hasClass('disabled') && $('#progress_text').html() === '' && "
                        "$('.b-progress-button:visible').length === 0 && $('#news .b-loader').is(':visible')"));
  // A label without a translation comes back as its own key, so a gap in the texts shows up as the
  // key and not as an empty place.
  EXPECT_TRUE(ProbeTrue("typeof jQuery === 'function' && getLocalized('LAUNCH_GAME') === 'Launch Game' && "
                        "getLocalized('NO_SUCH_LABEL') === 'NO_SUCH_LABEL'"));
  ASSERT_NO_FATAL_FAILURE(PageReady(L"en"));
  // The values arrive as strings and are stored differently: the launch count becomes the number
  // 3, the port stays the text '6881', and the switches become booleans.
  EXPECT_TRUE(ProbeTrue("$('body').hasClass('en') && state.update_url === 'http://127.0.0.1:1/update' && "
                        "state.launch_count === 3 && state.torrent_port === '6881' && state.use_torrent && "
                        "state.auto_update && !state.preload_patches && state.content === 'sd'"));
  EXPECT_TRUE(ProbeTrue("$('#logo_overlay').is(':visible') && $('#logo_overlay .b-logo-overlay-text').text() === 'HD'"));
  EXPECT_TRUE(ProbeTrue("$('#lang_list .b-lang-column').length === 1 && $('#lang_list .b-lang-item').length === 5 && "
                        "$('#lang_list [data-lang=ru] .b-lang-name').text() === 'Русский' && "
                        "$('#lang_list [data-lang=zz]').text() === 'zz'"));
  Screenshot("idle_en");

  // Ready to play: the play button sends its command, Enter too, and the
  // launch-type menu plays with its key.
  Call(L"setStatusMsg", {L"The game is up to date.", L"COMPLETED"});
  Call(L"setLaunchButtonEnabled", {L"TRUE"});
  ASSERT_TRUE(WaitFor("$('#play_button').hasClass('enabled') && $('#progress').hasClass('hidden') && "
                      "$('#status_icon').hasClass('COMPLETED_ICON')"));
  Screenshot("ready_en");
  // Reading the field with [] accepts a missing launch_options as well as an empty one. Both mean
  // a plain start, in contrast to the menu entry, which sends "safe".
  EXPECT_EQ(ClickFor("#play_button", L"PCMD_ON_PLAY")[L"launch_options"], L"");
  Probe("$(document).trigger($.Event('keydown', {keyCode: 13, which: 13})); return 0;");
  EXPECT_EQ(WaitCommand(L"PCMD_ON_PLAY")[L"launch_options"], L"");
  // The arrow only opens the menu. The play command follows when an entry is clicked, so the menu
  // has to be visible first.
  Probe("$('#play_arrow')[0].click(); return 0;");
  ASSERT_TRUE(WaitFor("$('#launch_menu').is(':visible')"));
  EXPECT_EQ(ClickFor("#launch_menu .b-launch-item", L"PCMD_ON_PLAY")[L"launch_options"], L"safe");
  // Zoom keys are swallowed.
  EXPECT_TRUE(ProbeTrue("(function () { var e = $.Event('keydown', {keyCode: 187, ctrlKey: true}); "
                        "$(document).trigger(e); return e.isDefaultPrevented(); })()"));

  // Downloading with progress, speed and the time left.
  ASSERT_NO_FATAL_FAILURE(Downloading());
  Call(L"setLaunchButtonEnabled", {L"FALSE"});
  ASSERT_TRUE(WaitFor("$('#progress_fill')[0].style.width === '42%' && !$('#progress').hasClass('hidden')"));
  EXPECT_EQ(Probe("return $('#progress_text').html();"), "\"6.8 MB/s<br>1.2 / 2.9 GB | 4 min 12 s left | 42%\"");
  Screenshot("downloading_en");
  ClickFor("#btn_cancel", L"PCMD_ON_CANCEL");
  Call(L"setStatusMsg", {L"Update paused by the user.", L"WARNING"});
  Call(L"setProgressButton", {L"CONTINUE", L"FALSE"});
  ASSERT_TRUE(WaitFor("$('#btn_continue').is(':visible') && !$('#btn_cancel').is(':visible')"));
  ClickFor("#btn_continue", L"PCMD_ON_CONTINUE");
  // The progress rule: clamped, and no text for 0 without statistics.
  Call(L"setProgress", {L"150", L"", L""});
  // 150 is cut to 100. The speed is empty but its line break remains, hence the text '<br>100%'.
  ASSERT_TRUE(WaitFor("$('#progress_fill')[0].style.width === '100%' && $('#progress_text').html() === '<br>100%'"));
  // With 0 percent and no statistics the text stays empty, even though a speed is passed.
  Call(L"setProgress", {L"0", L"", L"ignored"});
  ASSERT_TRUE(WaitFor("$('#progress_fill')[0].style.width === '0%' && $('#progress_text').html() === ''"));
  Call(L"setStatusMsg", {L"unpacking updates... 10%", L"UNPACKING"});
  ASSERT_TRUE(WaitFor("!$('#progress').hasClass('hidden') && $('#status_msg').hasClass('UNPACKING')"));

  // A speed limit makes the status line and its warning take turns.
  Call(L"setOptionsDownloadingSpeedLimit", {L"262144"});
  Call(L"setStatusMsg", {L"receiving updates...", L"DOWNLOADING"});
  // The timer that alternates the two texts runs when a limit is set while the status is
  // DOWNLOADING. Setting the limit alone is not what the test waits for.
  ASSERT_TRUE(WaitFor("state.speed_warning_timer !== null && $('#speed_select').val() === '262144'"));
  Call(L"setOptionsDownloadingSpeedLimit", {L"300000"});
  // 300000 is not among the offered speeds, so the page adds a label of its own: 300000 / 1024 =
  // 292.97, rounded to 293.
  ASSERT_TRUE(WaitFor("$('#speed_select option:selected').text() === '293 KB/s'"));
  Call(L"setStatusMsg", {L"installing updates...", L"INSTALLING"});
  // The limit is still set, so it is the change of status to INSTALLING that ends the alternation.
  ASSERT_TRUE(WaitFor("state.speed_warning_timer === null"));
  Call(L"setOptionsDownloadingSpeedLimit", {L"0"});

  // An error with retry: the status line's support link, the retry button
  // and the box's Retry all reach the launcher.
  Call(L"setStatusMsg", {L"Unable to download updates via HTTP.<br><a class=\"customer_support_link\" "
                         L"href=\"javascript: void(0);\" onclick=\"cmd_onNavigate('http://127.0.0.1:1/support')\">"
                         L"Fix a problem</a>",
                         L"ERROR"});
  Call(L"setProgressButton", {L"RETRY", L"FALSE"});
  ASSERT_TRUE(WaitFor("$('#btn_retry').is(':visible') && $('#progress').hasClass('hidden') && "
                      "$('#status_icon').hasClass('ERROR_ICON')"));
  Call(L"ShowMessageBox", {L"Game update", L"Critical error.<br>Unable to download updates via HTTP.<br>"
                           L"<span class=\"ui-dialog-path\">/opt/games/sorvo/updates/client</span><br>"
                           L"For details, see log file.",
                           L"1544"});
  ASSERT_TRUE(WaitFor("$('.b-message-box:visible').length === 1"));
  // The title is compared through text(), so the capitals are in the element's content and not a
  // matter of style. The path has 31 characters and each gets its own span.
  EXPECT_TRUE(ProbeTrue("$('.b-message-box .ui-dialog-title').text() === 'GAME UPDATE' && "
                        "$('.b-message-box').outerWidth() === 419 && $('.b-message-box .js-retry').length === 1 && "
                        "$('.b-message-box .b-message').hasClass('icon-error') && "
                        "$('.b-message-box .ui-dialog-path span').length === 31"));
  Screenshot("error_en");
  ClickFor(".b-message-box .js-retry", L"PCMD_ON_RETRY");
  EXPECT_EQ(ClickFor("#status_msg a.customer_support_link", L"PCMD_ON_OPEN_URI")[L"uri"], L"http://127.0.0.1:1/support");
  ClickFor("#btn_retry", L"PCMD_ON_RETRY");

  // The progress button's delay: only the latest delayed type shows, after
  // the delay; a call without delay cancels the pending one.
  Call(L"setProgressButton", {L"NONE", L"FALSE"});
  // Earlier steps have already shown buttons, so the flag is put back before the delay is tried.
  // The interval looks every 10 ms for a Cancel button that might appear briefly between two polls
  // of WaitFor, and it is cleared when this part ends.
  Probe("state.progress_button_shown = false; window.sawCancel = false; "
        "window.watch = setInterval(function () { if ($('#btn_cancel').is(':visible')) window.sawCancel = true; }, 10);"
        "return 0;");
  Call(L"setProgressButton", {L"CANCEL", L"TRUE"});
  Call(L"setProgressButton", {L"RETRY", L"TRUE"});
  // Directly after the calls nothing may be visible yet, and the pending timer proves that the
  // delay is running and the request was not dropped.
  EXPECT_TRUE(ProbeTrue("$('.b-progress-button:visible').length === 0 && state.progressButtonDelayTimer !== null"));
  ASSERT_TRUE(WaitFor("$('#btn_retry').is(':visible')"));
  EXPECT_TRUE(ProbeTrue("!window.sawCancel"));
  Call(L"setProgressButton", {L"NONE", L"FALSE"});
  Probe("state.progress_button_shown = false; return 0;");
  Call(L"setProgressButton", {L"CANCEL", L"TRUE"});
  Call(L"setProgressButton", {L"CONTINUE", L"FALSE"});
  ASSERT_TRUE(WaitFor("$('#btn_continue').is(':visible') && state.progressButtonDelayTimer === null"));
  Probe("clearInterval(window.watch); return 0;");

  // Trackable boxes, the close question and the waiting boxes.
  Call(L"ShowTrackableMessageBox", {L"Title", L"First", L"1025", L"box1"});
  // A second box with the same id takes the place of the first. One element remains, it shows the
  // new text, and it has no visible close button.
  Call(L"ShowTrackableMessageBox", {L"Title", L"Second", L"1025", L"box1"});
  ASSERT_TRUE(WaitFor("$('#box1').length === 1 && $('#box1 .b-message-text').text() === 'Second' && "
                      "!$('#box1 .ui-dialog-titlebar-close').is(':visible')"));
  Call(L"HideTrackableMessageBox", {L"box1"});
  ASSERT_TRUE(WaitFor("$('#box1').length === 0 && !$('#dialog_overlay').is(':visible')"));
  Call(L"OnWindowClose", {L"Sorvo", L"The update is not finished. Close the launcher anyway?"});
  // Asking twice must not stack two questions, because each click on the window's close button may
  // lead to another call.
  Call(L"OnWindowClose", {L"Sorvo", L"The update is not finished. Close the launcher anyway?"});
  ASSERT_TRUE(WaitFor("$('#close_question').length === 1"));
  EXPECT_TRUE(ProbeTrue("$('.b-message-box').length === 1 && $('#close_question .js-yes').length === 1"));
  ClickFor("#close_question .js-yes", L"PCMD_ON_EXIT_YES");
  Call(L"OnWindowClose", {L"Sorvo", L"Close?"});
  ASSERT_TRUE(WaitFor("$('#close_question').length === 1"));
  // Escape answers the close question with no: the box goes, state.close_dlg returns to false and
  // the launcher hears nothing.
  Probe("$(document).trigger($.Event('keydown', {keyCode: 27, which: 27})); return 0;");
  ASSERT_TRUE(WaitFor("$('#close_question').length === 0 && state.close_dlg === false"));
  ExpectNoCommand();
  Call(L"ShowRestartMsg");
  Call(L"ShowRestartMsg");
  ASSERT_TRUE(WaitFor("$('#restart_msg').length === 1 && $('#restart_msg').outerWidth() === 258"));
  // The waiting box is different from the question above: Escape must leave it open until
  // CloseRestartMsg removes it.
  Probe("$(document).trigger($.Event('keydown', {keyCode: 27, which: 27})); return 0;");
  EXPECT_TRUE(ProbeTrue("$('#restart_msg').is(':visible')"));
  Call(L"CloseRestartMsg");
  Call(L"ShowShutdownMsg");
  ASSERT_TRUE(WaitFor("$('#restart_msg').length === 0 && $('#shutdown_msg').is(':visible') && "
                      "$('#shutdown_msg').text().indexOf('Launcher will automatically close') >= 0"));
  Call(L"CloseShutdownMsg");
  ASSERT_TRUE(WaitFor("$('#shutdown_msg').length === 0 && Dialogs.count() === 0"));

  // The window's own buttons and dragging.
  ClickFor("#btn_minimize", L"PCMD_ON_MINIMIZE");
  ClickFor("#btn_close", L"PCMD_ON_EXIT");
  Probe("$('#header').trigger($.Event('mousedown', {button: 0, clientX: 300, clientY: 20})); return 0;");
  // The drag command carries the mouse position inside the page as text. at() is used so that a
  // missing coordinate throws and is not read as empty.
  const auto drag = WaitCommand(L"PCMD_ON_STARTDRAG");
  EXPECT_EQ(drag.at(L"x"), L"300");
  EXPECT_EQ(drag.at(L"y"), L"20");
  // Pressing the mouse on a window button must not start a drag, or the button could not be
  // clicked reliably.
  Probe("$('#btn_close').trigger($.Event('mousedown', {button: 0, clientX: 780, clientY: 20})); return 0;");
  ExpectNoCommand();
  // Flags that content may set keep commands back.
  Call(L"setDisableFlags", {L"5", L"0"});
  // The first argument of setDisableFlags sets flags and the second takes them away. With 5 set
  // both buttons stay silent, and passing 5 as the second argument brings the minimize button
  // back.
  Probe("$('#btn_minimize')[0].click(); $('#btn_close')[0].click(); return 0;");
  ExpectNoCommand();
  Call(L"setDisableFlags", {L"0", L"5"});
  ClickFor("#btn_minimize", L"PCMD_ON_MINIMIZE");

  // The menu and the functions left for content.
  EXPECT_EQ(ClickFor("#menu [data-target=forum] a", L"PCMD_ON_OPEN_URI")[L"uri"],
            L"http://127.0.0.1:1/update/redirect?target=forum&lang=en");
  // The current language is appended to the address as a query parameter. The menu entry above
  // does the same under another name, "lang".
  Probe("RedirectToUrl('https://example.test/page'); return 0;");
  EXPECT_EQ(WaitCommand(L"PCMD_ON_OPEN_URI")[L"uri"], L"https://example.test/page?language=en");
  Probe("cmd_onNavigateLocal('%WORKING_DIR%/readme.txt'); return 0;");
  // The placeholder passes through the page unchanged, so replacing it is left to the receiver of
  // the command.
  EXPECT_EQ(WaitCommand(L"PCMD_ON_OPEN_LOCAL_URI")[L"file"], L"%WORKING_DIR%/readme.txt");
  Probe("cmd_onMailTo('help@example.test'); return 0;");
  EXPECT_EQ(WaitCommand(L"PCMD_ON_MAILTO")[L"addr"], L"help@example.test");
  Probe("cmd_onSelectLang('de'); return 0;");
  EXPECT_EQ(WaitCommand(L"PCMD_ON_CHANGE_LANG")[L"lang"], L"de");
  Probe("cmd_onSelectContent('hd'); return 0;");
  // Choosing other content sends two commands, the cancel before the change. WaitCommand accepts
  // exactly one, so the list is checked by hand and the order is part of the expectation.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return window_->commands.size() >= 2; }));
  EXPECT_EQ(Commands(), (std::vector<String>{L"PCMD_ON_CANCEL", L"PCMD_ON_CHANGE_CONTENT"}));
  EXPECT_EQ(String(window_->commands[1]->GetParam(L"content")), L"hd");
  window_->commands.clear();
  Call(L"setDisableFlags", {L"1024", L"0"});
  Probe("cmd_onNavigate('https://example.test/'); cmd_onMailTo('a@b'); cmd_onNavigateLocal('x'); return 0;");
  ExpectNoCommand();
  Call(L"setDisableFlags", {L"0", L"1024"});
  // A news link opens in the system browser.
  EXPECT_EQ(ClickFor("#news_link", L"PCMD_ON_OPEN_URI")[L"uri"], L"https://example.test/news/1");
  Call(L"setOpenportsExecutionResult", {L"TRUE", L"The network ports of the game are open."});
  ASSERT_TRUE(WaitFor("$('#openports_tip').text() === 'The network ports of the game are open.' && "
                      "!$('#openports_tip').hasClass('failed')"));
  // The tip disappears by itself after a while, without another call from the launcher.
  ASSERT_TRUE(WaitFor("!$('#openports_tip').is(':visible')"));
}

TEST_F(LauncherPageGuiTest, OptionsDialogAndItsCommands) {
  if (!kSession.Inside()) return kSession.Run("LauncherPageGuiTest.OptionsDialogAndItsCommands");
  ASSERT_TRUE(Open(L"en")) << "the page did not load";
  ASSERT_NO_FATAL_FAILURE(PageReady(L"en"));
  Probe("$('#btn_settings')[0].click(); return 0;");
  ASSERT_TRUE(WaitFor("$('#options_dialog').is(':visible') && $('#options_dialog').outerWidth() === 570"));
  // Two selectable types, one of them needs a 64-bit system (this one is).
  EXPECT_TRUE(ProbeTrue("$('#opt_content_block').is(':visible') && $('#opt_content input').length === 2 && "
                        "$('#opt_content input:checked').val() === 'sd' && $('#btn_apply').prop('disabled') && "
                        "$('#opt_scaling input:disabled').length === 3 && $('#lang_notice').is(':visible')"));
  Screenshot("options_en");

  // The port: digits without leading zeros, 1 to 65535.
  Probe("$('#tab_updates').show(); $('#opt_port').focus(); return 0;");
  // 0 and 65536 lie just outside the range, 080 has a leading zero and the last value is empty.
  // Setting a value by script fires no input event, so the page has to notice it on its own and
  // the result is polled.
  for (const char* bad : {"0", "65536", "080", ""}) {
    Probe(std::string("$('#opt_port').val('") + bad + "'); return 0;");
    EXPECT_TRUE(WaitFor("$('#opt_port').hasClass('invalid') && $('#btn_apply').prop('disabled')")) << bad;
  }
  Probe("$('#opt_port').val('6882'); return 0;");
  ASSERT_TRUE(WaitFor("!$('#opt_port').hasClass('invalid') && !$('#btn_apply').prop('disabled') && "
                      "$('#restart_notice').is(':visible')"));
  // Leaving it invalid brings the stored port back.
  Probe("$('#opt_port').val('99999'); $('#opt_port').blur(); return 0;");
  // With the stored port back in the field nothing differs from the current settings any more, so
  // Apply is disabled again.
  ASSERT_TRUE(WaitFor("$('#opt_port').val() === '6881' && $('#btn_apply').prop('disabled')"));
  // The speed input: 1 to 999999 KB/s.
  Probe("$('#speed_input').focus().val('1000000'); return 0;");
  ASSERT_TRUE(WaitFor("$('#speed_input').hasClass('invalid') && $('#btn_apply').prop('disabled')"));
  Probe("$('#speed_input').val('512').blur(); return 0;");
  // 512 KB/s becomes 512 * 1024 = 524288 bytes, which matches an entry of the speed list and
  // selects it. A new speed alone needs no restart, unlike the port or the language.
  ASSERT_TRUE(WaitFor("state.changed_speed === 524288 && $('#speed_select option:selected').text() === '512 KB/s' && "
                      "!$('#btn_apply').prop('disabled') && !$('#restart_notice').is(':visible')"));
  // Changing a property by script fires no event, so each change is followed by a trigger to make
  // the page take note.
  Probe("$('#opt_content input[value=hd]').prop('checked', true).trigger('change');"
        "$('#opt_auto_update').prop('checked', false).trigger('change');"
        "$('#opt_scaling input[value=2]').prop('checked', true).trigger('change');"
        "$('#lang_current')[0].click(); return 0;");
  ASSERT_TRUE(WaitFor("$('#lang_list').is(':visible')"));
  Probe("$('#lang_list [data-lang=de]')[0].click(); return 0;");
  ASSERT_TRUE(WaitFor("$('#restart_notice').is(':visible')"));
  auto options = ClickFor("#btn_apply", L"PCMD_ON_CHANGE_OPTIONS");
  // The whole map is compared because Apply sends every setting shown here, the untouched ones
  // too: the port and the seeding mode keep their old values.
  EXPECT_EQ(options, (std::map<String, String>{{L"cmd", L"PCMD_ON_CHANGE_OPTIONS"},
                                               {L"seeding_mode", L"ENABLE"},
                                               {L"preload_state", L"DISABLE"},
                                               {L"torrent_port", L"6881"},
                                               {L"content", L"hd"},
                                               {L"lang", L"de"},
                                               {L"downloading_speed_limit", L"524288"},
                                               {L"window_scaling_percent", L"2"},
                                               {L"auto_update_type", L"DISABLE"}}));
  // Applying also clears the language chosen in the dialog, so a later Apply without a choice
  // reports the current language again.
  ASSERT_TRUE(WaitFor("!$('#options_dialog').is(':visible') && state.changed_lang === ''"));

  // One selectable type hides the choice; the content key is then none.
  std::wstring single = kContentJson;
  // "selectable":"true" appears first for the standard content. Searching for it together with the
  // sys_check that follows finds the HD entry, so that one becomes unselectable.
  Replace(single, L"\"selectable\":\"true\",\"sys_check\":\"true\"", L"\"selectable\":\"false\",\"sys_check\":\"true\"");
  Call(L"updateContentList", {String(single)});
  Call(L"setOptionsSeedingMode", {L"DISABLE"});
  Call(L"setPreloadState", {L"ENABLE"});
  Probe("$('#btn_settings')[0].click(); return 0;");
  ASSERT_TRUE(WaitFor("$('#options_dialog').is(':visible') && !$('#opt_content_block').is(':visible') && "
                      "!$('#opt_seeding').prop('checked') && $('#opt_preload').prop('checked')"));
  Probe("$('#opt_seeding').prop('checked', true).trigger('change'); return 0;");
  options = ClickFor("#btn_apply", L"PCMD_ON_CHANGE_OPTIONS");
  // The expected value is the literal text "undefined", which is what the command carries when
  // there was no choice of content.
  EXPECT_EQ(options[L"content"], L"undefined");
  EXPECT_EQ(options[L"seeding_mode"], L"ENABLE");
  EXPECT_EQ(options[L"preload_state"], L"ENABLE");
  EXPECT_EQ(options[L"lang"], L"en");

  // The support tab: firewall and the integrity check with its confirmation.
  Probe("$('#btn_settings')[0].click(); $('#options_dialog .b-tab[data-tab=support]')[0].click(); return 0;");
  ASSERT_TRUE(WaitFor("$('#btn_openports').is(':visible')"));
  ClickFor("#btn_openports", L"PCMD_ON_OPEN_PORTS");
  Call(L"setDisplayRecovery", {L"SHOW", L"FALSE"});
  Probe("$('#btn_integrity')[0].click(); return 0;");
  // With FALSE as the second argument a click on the integrity button has no effect: neither a
  // command nor the confirmation follows.
  ExpectNoCommand();
  EXPECT_TRUE(ProbeTrue("$('#integrity_confirm').length === 0"));
  Call(L"setDisplayRecovery", {L"SHOW", L"TRUE"});
  // The box is switched without a change event, yet the confirmation has to mention unsaved
  // changes. The page thus has to compare the controls with the stored settings at the moment of
  // the click.
  Probe("$('#opt_auto_update').prop('checked', !$('#opt_auto_update').prop('checked')); $('#btn_integrity')[0].click(); return 0;");
  ASSERT_TRUE(WaitFor("$('#integrity_confirm').is(':visible') && $('#integrity_confirm .b-unsaved').length === 1 && "
                      "!$('#integrity_confirm .ui-dialog-titlebar').is(':visible')"));
  ClickFor("#integrity_confirm .js-continue", L"PCMD_ON_LAUNCH_INTEGRITY");
  // Going on closes the options dialog beneath the confirmation as well, so no dialog is left.
  ASSERT_TRUE(WaitFor("Dialogs.count() === 0"));
  Call(L"setDisplayRecovery", {L"HIDE", L"TRUE"});
  Call(L"setOptionsDisplaySeedingMode", {L"HIDE"});
  Call(L"setOptionsDisplayPreload", {L"HIDE"});
  Call(L"setAutoUpdateControl", {L"DISABLED", L"Automatic updates are not available: <b>another user</b>."});
  // The note keeps its markup: the bold part arrives as an element and not as visible tags.
  // DISABLED leaves the block in place, whereas NONE further down hides it.
  ASSERT_TRUE(WaitFor("$('#opt_auto_update').prop('disabled') && $('#opt_auto_update_note b').length === 1"));
  Probe("$('#btn_settings')[0].click(); $('#options_dialog .b-tab[data-tab=updates]')[0].click(); return 0;");
  ASSERT_TRUE(WaitFor("$('#opt_auto_update_block').is(':visible') && !$('#opt_seeding_block').is(':visible') && "
                      "!$('#opt_preload_block').is(':visible')"));
  Call(L"setAutoUpdateControl", {L"NONE", L""});
  ASSERT_TRUE(WaitFor("!$('#opt_auto_update_block').is(':visible')"));
  Probe("$('#btn_options_cancel')[0].click(); return 0;");
  ExpectNoCommand();
  EXPECT_TRUE(ProbeTrue("Dialogs.count() === 0"));
}

TEST_F(LauncherPageGuiTest, PlayDialogClientAlertAndMigration) {
  if (!kSession.Inside()) return kSession.Run("LauncherPageGuiTest.PlayDialogClientAlertAndMigration");
  ASSERT_TRUE(Open(L"en")) << "the page did not load";
  ASSERT_NO_FATAL_FAILURE(PageReady(L"en"));
  Call(L"setLaunchButtonEnabled", {L"TRUE"});
  // The selected content (HD) is not ready while SD is: the play dialog.
  // The active type (SD) becomes ready while the selected one (HD) is not:
  // the client alert comes after its delay.
  std::wstring hd = kContentJson;
  Replace(hd, L"\"switch_to_type\":\"\"", L"\"switch_to_type\":\"hd\"");
  std::wstring notReady = hd;
  // The first "ready":"true" belongs to the standard content, as HD is already marked not ready.
  // After this neither type is ready.
  Replace(notReady, L"\"ready\":\"true\"", L"\"ready\":\"false\"");
  Call(L"updateContentList", {String(notReady)});
  // The alert belongs to the change from not ready to ready, so the page must see both states in
  // this order. Sending the second alone would not show that change.
  Call(L"updateContentList", {String(hd)});
  EXPECT_TRUE(ProbeTrue("!$('#client_alert').is(':visible') && state.client_alert_timer !== null"));
  ASSERT_TRUE(WaitFor("state.content === 'hd' && $('#client_alert').is(':visible') && "
                      "$('#client_alert .b-alert-text').text() === 'Play now and pause.'"));
  // While the selected content is incomplete, Play asks first. The command is sent when the
  // dialog's own launch button is clicked.
  Probe("$('#play_button')[0].click(); return 0;");
  ASSERT_TRUE(WaitFor("$('#play_dialog').is(':visible') && $('#play_dialog').outerWidth() === 350 && "
                      "$('#play_dialog .ui-dialog-title').text() === 'Standard content is ready'"));
  ExpectNoCommand();
  EXPECT_EQ(ClickFor("#play_dialog .js-launch", L"PCMD_ON_PLAY")[L"launch_options"], L"");
  // The alert is removed from the page, not just hidden, which is why the wait counts elements.
  Call(L"CloseClientAlertPermanently");
  ASSERT_TRUE(WaitFor("$('#client_alert').length === 0"));
  // Forced completion plays at once.
  std::wstring forced = hd;
  Replace(forced, L"\"force_completed\":\"false\"", L"\"force_completed\":\"true\"");
  Call(L"updateContentList", {String(forced)});
  // The same click as before now sends its command without the dialog, although HD is still marked
  // not ready.
  ClickFor("#play_button", L"PCMD_ON_PLAY");

  // Migration: no play block; the install button sends its command.
  Call(L"enabledMigrationToZMCMode");
  ASSERT_TRUE(WaitFor("!$('#play_block').is(':visible') && $('#migration').is(':visible') && "
                      "!$('#btn_settings').is(':visible')"));
  ClickFor("#btn_install_zmc", L"PCMD_INSTALL_ZMC");
}

TEST_F(LauncherPageGuiTest, NewsFromTheNetworkStaysInert) {
  if (!kSession.Inside()) return kSession.Run("LauncherPageGuiTest.NewsFromTheNetworkStaysInert");
  ASSERT_TRUE(Open(L"en")) << "the page did not load";
  // Without the marker the news are refused.
  Call(L"setDynamicContent", {L"<p>no marker</p>", L"id"});
  ASSERT_TRUE(WaitFor("$('#news .b-loader').text() === 'The news server is temporarily unavailable'"));
  // Each element tries another way to run a script or to send a command. The numbers written to
  // window.pwned differ, so a failing run can tell which way got through.
  const wchar_t hostile[] =
      L"<div class=\"b-dinamic-background\"><script>window.pwned = 1; cmd_onNavigateLocal('/etc/passwd');</script>"
      L"<img id=\"bad_img\" src=\"x:\" onerror=\"window.pwned = 2; cmd_onMailTo('x@y')\">"
      L"<a id=\"bad_link\" href=\"javascript:cmd_onNavigateLocal('/etc/passwd')\">click</a>"
      L"<a id=\"ok_link\" href=\"https://example.test/ok\" onclick=\"window.pwned = 3\">ok</a>"
      L"<iframe srcdoc=\"<script>parent.pwned = 4</script>\"></iframe>"
      L"<div id=\"styled\" style=\"background:url(javascript:alert(1))\">s</div>"
      L"<form action=\"tarrow_launcher:\" method=\"post\"><input name=\"cmd\" value=\"PCMD_ON_EXIT_YES\"></form>"
      L"<svg><script>window.pwned = 5</script></svg></div>";
  Call(L"setDynamicContent", {hostile, L"id"});
  ASSERT_TRUE(WaitFor("$('#ok_link').length === 1"));
  // An image's error event and a frame's content come later than the insertion itself, so the loop
  // runs on before the page is examined.
  PumpAWhile(loop_, 60);
  EXPECT_TRUE(ProbeTrue("window.pwned === undefined && $('#news script, #news iframe, #news form, #news svg').length === 0 && "
                        "$('#bad_img').attr('onerror') === undefined && $('#bad_link').attr('href') === undefined && "
                        "$('#styled').attr('style') === undefined"));
  // The link is still there but has lost its href, so a click leads nowhere.
  Probe("$('#bad_link')[0].click(); return 0;");
  ExpectNoCommand();
  // The allowed link loses its onclick but keeps its address, and the launcher receives that
  // address.
  EXPECT_EQ(ClickFor("#ok_link", L"PCMD_ON_OPEN_URI")[L"uri"], L"https://example.test/ok");
  EXPECT_TRUE(ProbeTrue("window.pwned === undefined"));
  // No news from the address's fragment either.
  window_.reset();
  ASSERT_TRUE(Open(L"en", L"#http://127.0.0.1:1/news"));
  PumpAWhile(loop_, 60);
  EXPECT_TRUE(ProbeTrue("$('#news .b-loader').is(':visible') && $('#news .b-loader').text() === 'Loading the news\u2026'"));
}

TEST_F(LauncherPageGuiTest, OtherLanguagesKeepTheirLayout) {
  if (!kSession.Inside()) return kSession.Run("LauncherPageGuiTest.OtherLanguagesKeepTheirLayout");
  struct Case {
    const wchar_t* folder;
    const wchar_t* lang;
    const char* play;
    const char* name;
  };
  // Folder and language code are listed separately because they can differ, as in zh_CN and zh_cn.
  for (const Case& c : {Case{L"de", L"de", "SPIELEN", "de"}, Case{L"ru", L"ru", "ИГРАТЬ", "ru"},
                        Case{L"zh_CN", L"zh_cn", "开始游戏", "zh_cn"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Open(c.folder)) << "the page did not load";
    EXPECT_EQ(window_->GetPageWidth(), 800);
    ASSERT_NO_FATAL_FAILURE(PageReady(c.lang));
    EXPECT_EQ(Probe("return $('#play_button').text();"), std::string("\"") + c.play + "\"");
    ASSERT_NO_FATAL_FAILURE(Downloading());
    // Nothing spills out of the window or over the play button.
    EXPECT_TRUE(ProbeTrue("document.documentElement.scrollWidth <= 800 && document.documentElement.scrollHeight <= 580 && "
                          "$('.b-status-line')[0].getBoundingClientRect().right <= $('#play_block')[0].getBoundingClientRect().left && "
                          "$('#menu')[0].getBoundingClientRect().right <= $('#window_buttons')[0].getBoundingClientRect().left"));
    Screenshot(std::string("downloading_") + c.name);
    // The names are C strings, so one side is turned into std::string. Comparing the pointers
    // would not compare the text.
    if (std::string(c.name) != "zh_cn") {
      Probe("$('#btn_settings')[0].click(); $('#options_dialog .b-tab[data-tab=updates]')[0].click(); return 0;");
      ASSERT_TRUE(WaitFor("$('#options_dialog').is(':visible')"));
      EXPECT_TRUE(ProbeTrue("$('#options_dialog')[0].getBoundingClientRect().bottom <= 580"));
      Screenshot(std::string("options_") + c.name);
    }
    // The old page has to be gone before the next one opens, since Toplevel could otherwise pick
    // the wrong window. The short pump lets GTK finish what the removal left pending.
    window_.reset();
    PumpAWhile(loop_, 20);
  }
  // A long status text in the long-worded language wraps inside its line.
  ASSERT_TRUE(Open(L"de"));
  Call(L"setStatusMsg", {L"Aktualisierung des Spielclients: Aktualisierungen werden empfangen und anschließend "
                         L"installiert, bitte haben Sie noch einen Augenblick Geduld…",
                         L"DOWNLOADING"});
  Call(L"ShowMessageBox", {L"Spielaktualisierung", L"Nicht genügend Speicherplatz auf dem Datenträger "
                           L"<span class=\"ui-dialog-path\">/home/spieler/Spiele/Sorvo/Aktualisierungen/"
                           L"Herunterladen/Spielclient/Teil-0001.7z</span>.",
                           L"1025"});
  ASSERT_TRUE(WaitFor("$('.b-message-box:visible').length === 1"));
  // The status line may reach up to two pixels into the progress area, which leaves room for
  // rounding in the layout.
  EXPECT_TRUE(ProbeTrue("$('.b-message-box')[0].getBoundingClientRect().right <= 800 && "
                        "$('.b-status-line')[0].getBoundingClientRect().bottom <= $('#progress')[0].getBoundingClientRect().top + 2"));
  Screenshot("long_text_de");
}

// What of the part of the page below root is cut off or spills out of its
// box: the ids (else classes) of visible elements whose own text does not
// fit them.
std::string ClippedBelow(const std::string& root) {
  // Node type 3 is a text node, so just elements with text directly inside are measured and plain
  // containers are left out. One extra pixel allows for rounding. get() turns the selection into a
  // plain array, so "[]" means that everything fits.
  return "return $('" + root + "').find('*').filter(':visible').filter(function () {"
         "  var own = Array.prototype.some.call(this.childNodes, function (n) {"
         "    return n.nodeType === 3 && n.textContent.trim() !== ''; });"
         "  return own && (this.scrollWidth > this.clientWidth + 1 || this.scrollHeight > this.clientHeight + 1);"
         "}).map(function () { return this.id || this.className || this.tagName; }).get();";
}

// Every language's texts fit their places: on the main page while an
// update runs and on each tab of the settings.
TEST_F(LauncherPageGuiTest, EveryLanguageFitsItsPlaces) {
  if (!kSession.Inside()) return kSession.Run("LauncherPageGuiTest.EveryLanguageFitsItsPlaces");
  // The texts are loaded before the table is asked for its languages, because the loop below
  // depends on its contents.
  zm::testing::LoadBuiltInTexts();
  const auto& table = zm::utils::LocalizedResources::Instance();
  const std::vector<String> languages = table.LanguageCodes();
  // The number is fixed so that a shortened table cannot make the loop pass with fewer pages.
  // Adding a language means changing it.
  ASSERT_EQ(languages.size(), 40u);
  for (const String& lang : languages) {
    String folder = table.GetHtmlFolder(lang.c_str(), nullptr);
    // Keeps the part before the first slash, which is the folder name that PageUrl expects.
    folder.erase(folder.find(L'/'));
    SCOPED_TRACE(lang.ToUtf8());
    ASSERT_TRUE(Open(folder.c_str())) << "the page did not load";
    ASSERT_NO_FATAL_FAILURE(PageReady(lang.c_str()));
    ASSERT_NO_FATAL_FAILURE(Downloading());
    EXPECT_TRUE(ProbeTrue("document.documentElement.scrollWidth <= 800 && document.documentElement.scrollHeight <= 580"));
    EXPECT_EQ(Probe(ClippedBelow("body")), "[]");
    Probe("$('#btn_settings')[0].click(); return 0;");
    ASSERT_TRUE(WaitFor("$('#options_dialog').is(':visible')"));
    // Hidden elements are left out of the measurement, so every tab has to be opened in turn to
    // have its texts examined.
    for (const char* tab : {"basic", "updates", "support"}) {
      SCOPED_TRACE(tab);
      Probe(std::string("$('#options_dialog .b-tab[data-tab=") + tab + "]')[0].click(); return 0;");
      ASSERT_TRUE(WaitFor(std::string("$('#tab_") + tab + "').is(':visible')"));
      EXPECT_TRUE(ProbeTrue("$('#options_dialog')[0].getBoundingClientRect().bottom <= 580"));
      EXPECT_EQ(Probe(ClippedBelow("#options_dialog")), "[]");
    }
    window_.reset();
    PumpAWhile(loop_, 20);
  }

  // The probe sees a text too long for its button.
  ASSERT_TRUE(Open(L"en"));
  ASSERT_NO_FATAL_FAILURE(PageReady(L"en"));
  Probe("$('#play_button').text('PLAY PLAY PLAY PLAY PLAY PLAY PLAY PLAY PLAY PLAY PLAY PLAY'); return 0;");
  // This guards the loop above: if the probe could not detect an overlong text, its empty results
  // would prove nothing.
  EXPECT_EQ(Probe(ClippedBelow("body")), "[\"play_button\"]");
}

TEST_F(LauncherPageGuiTest, InstallModeSlidesShowPicturesFromTheGameFolder) {
  if (!kSession.Inside()) return kSession.Run("LauncherPageGuiTest.InstallModeSlidesShowPicturesFromTheGameFolder");
  zm::testing::TempFolder folder;
  const std::string slides = (folder / "game dir" / "install" / "common").string();
  // The folder name contains a space, so the path is quoted for the shell. -p creates the parents
  // along with it.
  ASSERT_EQ(std::system(("mkdir -p '" + slides + "'").c_str()), 0);
  std::ofstream(slides + "/slide.svg")
      << "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'><rect width='400' height='300' fill='#2a6f97'/>"
         "<circle cx='200' cy='150' r='90' fill='#e9c46a'/></svg>";
  ASSERT_TRUE(Open(L"en"));
  Call(L"InitLangs", {L"en,ru"});
  // The slides' text as the launcher rewrites it: references into their folder.
  const String base = String(("file://" + slides).c_str());
  const String html = L"<div class=\"b-carousel\"><img id=\"slide_img\" src=\"" + base +
                      L"/slide.svg\"><div id=\"slide_bg\" style=\"width:40px;height:40px;background:url(" + base +
                      L"/slide.svg)\"></div><a href= \"#\">stay</a><script>window.pwned = 1</script></div>";
  Call(L"setCarousel", {html, L"/opt/games/sorvo/install"});
  ASSERT_TRUE(WaitFor("$('body').hasClass('install-mode') && $('#carousel').is(':visible') && "
                      "!$('#lang_notice').is(':visible') && state.installer_path === '/opt/games/sorvo/install'"));
  // An image that failed to load also counts as complete, but its natural width is 0. The width of
  // 400 from the drawing proves that the picture really arrived.
  ASSERT_TRUE(WaitFor("$('#slide_img')[0].complete && $('#slide_img')[0].naturalWidth === 400")) << "no picture";
  // The script inside the slides must not have run, and in install mode the language menu cannot
  // be opened.
  EXPECT_TRUE(ProbeTrue("window.pwned === undefined && !langMenuCanOpen()"));
  // Install mode keeps the install menu items when the news come.
  Call(L"setDynamicContent", {kNews, L"id"});
  // News arriving later must not bring back the ordinary menu entries: whatever regular entries
  // remain also carry the install class.
  ASSERT_TRUE(WaitFor("$('#news_link').length === 1 && $('#menu .regular').not('.install').length === 0"));
  Screenshot("install_mode_en");
}

}  // namespace
