/*
 * Plays the part of a page engine without drawing anything: it finds pages by URL among the
 * program's resources, reads title and body size from the markup with regular expressions, and
 * keeps calls, zoom, size, position and icon in members. A main-frame navigation first asks
 * events_, then pvt_Load fills pending_ and posts kLoadFinished, and pvt_Complete makes that page
 * the current one when the message arrives. The counter loads_ ties each message to its load.
 */
#include "Launcher/HeadlessPageHost.h"

#include <cstdlib>
#include <regex>

#include "Launcher/PageUrls.h"
#include "Platform/MessageIds.h"
#include "Platform/ResourceUrl.h"

using zm::String;

namespace {

const std::uint32_t kLoadFinished = zm::platform::RegisterMessageId(L"HeadlessPageHost.LoadFinished");

// The value of one declaration of an inline style ("width: 640px").
std::optional<String> StyleValue(const std::string& style, const char* property) {
  // The declaration must start the text or follow a semicolon, so "max-width:900px; width:640px"
  // asked for "width" gives "640px" and not "900px". The property goes into the pattern unescaped
  // and must hold no regex special characters.
  const std::regex declaration(std::string("(?:^|;)\\s*") + property + "\\s*:\\s*([^;]*?)\\s*(?:;|$)",
                               std::regex::icase);
  std::smatch match;
  // Empty text, not an unset optional: zmHtmlView reads empty as its default size, while an unset
  // value would keep the size of the page before.
  if (!std::regex_search(style, match, declaration)) return String();
  return String(match[1].str().c_str());
}

// What an engine reads from the markup: the title and the body's inline size.
PageDocument ReadMarkup(const String& url, const std::string& html) {
  PageDocument document;
  document.url = url;
  std::smatch match;
  static const std::regex title("<title[^>]*>([^<]*)</title>", std::regex::icase);
  // A page without a title gets an empty one, which replaces the previous page's title in the
  // view.
  document.title = String(std::regex_search(html, match, title) ? match[1].str().c_str() : "");
  static const std::regex body("<body([^>]*)>", std::regex::icase);
  // Without a body tag both sizes stay unset, so the view keeps its old ones.
  if (std::regex_search(html, match, body)) {
    static const std::regex styleAttribute("style\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')", std::regex::icase);
    // Copied out first, because the next search overwrites match and its results point into the
    // string searched.
    const std::string attributes = match[1].str();
    std::string style;
    if (std::regex_search(attributes, match, styleAttribute)) style = match[1].matched ? match[1].str() : match[2].str();
    document.bodyWidth = StyleValue(style, "width");
    document.bodyHeight = StyleValue(style, "height");
  }
  return document;
}

}  // namespace

bool HeadlessPageHostRequested() {
  const char* value = std::getenv(kPageHostVariable);
  // Both values ask for this host: "headless-loaded" counts here too, while plain "headless" does
  // not satisfy HeadlessPageLoadRequested. The null check covers an unset variable.
  return value && (std::string(value) == "headless" || HeadlessPageLoadRequested());
}

bool HeadlessPageLoadRequested() {
  const char* value = std::getenv(kPageHostVariable);
  return value && std::string(value) == "headless-loaded";
}

HeadlessPageHost::HeadlessPageHost(zm::platform::MessageLoop& loop) {
  window_ = std::make_unique<zm::platform::MessageWindow>(
      loop, [this](std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
        if (message == kLoadFinished) pvt_Complete(wparam);
      });
}

// The window goes first, while the members its handler reaches through this still exist.
HeadlessPageHost::~HeadlessPageHost() { window_.reset(); }

String HeadlessPageHost::Resolve(const String& reference) const {
  const std::size_t colon = reference.find(L':');
  const std::size_t scheme = reference.find_first_not_of(
      L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
  // Absolute only if the first character outside the scheme set is the colon itself. In "a/b:c"
  // the slash comes first, so it is relative. From "app:/dir/a.htm", "b.htm" becomes
  // "app:/dir/b.htm"; with no slash in the current URL the reference is returned unchanged.
  if (colon != String::npos && colon > 0 && scheme == colon) return reference;
  const std::size_t slash = currentUrl_.rfind(L'/');
  return slash == String::npos ? reference : currentUrl_.substr(0, slash + 1) + reference;
}

void HeadlessPageHost::Navigate(const String& url) {
  PageNavigation navigation;
  navigation.url = url;
  navigation.frame = PageNavigation::Frame::Main;
  // False means the handler took or refused the navigation, so nothing is loaded and the current
  // page stays.
  if (events_ && !events_->OnBeforeNavigate(navigation)) return;
  pvt_Load(url, PageNavigation::Frame::Main);
}

bool HeadlessPageHost::pvt_Load(const String& url, PageNavigation::Frame frame) {
  // Only the top-level document is followed; frames have no state here.
  if (frame != PageNavigation::Frame::Main) return true;
  if (zm::utils::IsBlankPageUrl(url)) {
    pending_ = PageDocument{};
    pending_.url = url;
  } else {
    const zm::platform::Resource page = zm::platform::FindResourceByUrl(url.ToUtf8());
    // Nothing else can be fetched here: the load fails and the page stays.
    if (!page) return false;
    pending_ = ReadMarkup(url, page.Text());
  }
  // With two loads started before the loop runs, messages 1 and 2 are queued, but loads_ is 2 and
  // pending_ holds the second page, so only message 2 completes.
  window_->Post(kLoadFinished, ++loads_);
  return true;
}

void HeadlessPageHost::pvt_Complete(std::uintptr_t load) {
  // A newer navigation replaced this one.
  if (load != loads_) return;
  // Set before the event, so that references resolved by its handler start from the new page.
  currentUrl_ = pending_.url;
  hasDocument_ = true;
  if (events_) events_->OnDocumentComplete(pending_);
  // The underscore is not in Resolve's scheme set, so this action counts as relative and lands in
  // the current page's folder as its last segment. It is sent after OnDocumentComplete, when the
  // view has already made its held calls.
  if (!loadCommand_.empty() && !zm::utils::IsBlankPageUrl(currentUrl_)) SubmitForm(L"tarrow_launcher:", loadCommand_);
}

bool HeadlessPageHost::CallFunction(const String& name, const std::vector<String>& arguments) {
  if (!hasDocument_) return false;
  calls_.push_back(Call{name, arguments});
  return true;
}

bool HeadlessPageHost::SetZoomPercent(std::int32_t percent) {
  zoomPercent_ = percent;
  return true;
}

void HeadlessPageHost::Resize(std::int32_t width, std::int32_t height) {
  width_ = width;
  height_ = height;
}

// False has two causes: the handler dropped the navigation, as zmHtmlView does with a command it
// recognised, or no such page was found.
bool HeadlessPageHost::SubmitForm(const String& action, const std::string& body, PageNavigation::Frame frame) {
  PageNavigation navigation;
  navigation.url = Resolve(action);
  navigation.frame = frame;
  navigation.body = body;
  if (events_ && !events_->OnBeforeNavigate(navigation)) return false;
  return pvt_Load(navigation.url, navigation.frame);
}

bool HeadlessPageHost::FollowLink(const String& url, PageNavigation::Frame frame) {
  PageNavigation navigation;
  navigation.url = Resolve(url);
  navigation.frame = frame;
  if (events_ && !events_->OnBeforeNavigate(navigation)) return false;
  return pvt_Load(navigation.url, frame);
}

bool HeadlessPageHost::OpenWindow(const String& url) {
  PageNavigation navigation;
  navigation.url = Resolve(url);
  navigation.frame = PageNavigation::Frame::Main;
  // This flag makes zmHtmlView ask OnNewWindow3 instead of treating the URL as a possible command.
  navigation.newWindow = true;
  // True when the view would let the engine open it; none opens here.
  return !events_ || events_->OnBeforeNavigate(navigation);
}

void HeadlessPageHost::PressClose() {
  if (events_) events_->OnCloseRequest();
}

void HeadlessPageHost::CenterOnScreen() {
  ++centered_;
  const zm::utils::MonitorRect desktop = GetDesktopRect();
  // Uses the current size, so a resize must come before centring. A width of 800 on a desktop from
  // 0 to 1920 gives left 560; a window wider than the desktop gets a left edge beyond the
  // desktop's.
  left_ = desktop.left + (desktop.right - desktop.left - width_) / 2;
  top_ = desktop.top + (desktop.bottom - desktop.top - height_) / 2;
}

zm::utils::MonitorRect HeadlessPageHost::GetDesktopRect() const {
  // The first monitor counts as the desktop; with none set the rectangle is all zeros.
  return monitors_.empty() ? zm::utils::MonitorRect{} : monitors_.front();
}

zm::utils::MonitorRect HeadlessPageHost::GetWindowRect() const {
  return zm::utils::MonitorRect{left_, top_, left_ + width_, top_ + height_};
}

void HeadlessPageHost::Move(std::int32_t left, std::int32_t top) {
  left_ = left;
  top_ = top;
}

void HeadlessPageHost::SetIcon(std::int32_t iconId, bool overlay) {
  icon_ = iconId;
  iconOverlay_ = overlay;
}
