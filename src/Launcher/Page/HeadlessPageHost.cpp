/*
 * Stands in for a browser window without drawing anything: it loads pages from the program's
 * resources, keeps the window's state in plain fields and records the calls made to the page. A
 * navigation first asks the events object, then prepares a pending document and posts a message;
 * the document becomes current only when that message is handled. User actions come from direct
 * calls or from a text file that a timer reads, and both take the same path as an engine's events.
 * The window object delivers the messages and the timer, so it has to go first on destruction.
 */
#include "Launcher/Page/HeadlessPageHost.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "Launcher/Page/PageUrls.h"
#include "Platform/Messages/MessageIds.h"
#include "Platform/Resources/ResourceUrl.h"

using zm::String;

namespace {

const std::uint32_t kLoadFinished = zm::platform::RegisterMessageId(L"HeadlessPageHost.LoadFinished");
constexpr std::uintptr_t kInputTimer = 1;

// The Windows virtual-key code of a key's name ("L", "7", "F5"); 0 for none.
std::uint32_t KeyCode(const std::string& name) {
  // For letters and digits the virtual-key code equals the upper-case ASCII code, so "l" and "L"
  // both give 76.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    return static_cast<std::uint32_t>(std::toupper(static_cast<unsigned char>(name[0])));
  }
  // At most two characters follow the F, and they are checked to be digits, so stoi can neither
  // throw nor overflow. "F5" gives kKeyF1 + 4, while "F0" and "F13" fall through to 0.
  if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'F' || name[0] == 'f')) {
    const std::string digits = name.substr(1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int number = std::stoi(digits);
    if (number >= 1 && number <= 12) return PageInput::kKeyF1 + static_cast<std::uint32_t>(number - 1);
  }
  return 0;
}

// The value of one declaration of an inline style ("width: 640px").
std::optional<String> StyleValue(const std::string& style, const char* property) {
  // The property must stand at the start or after a semicolon, so "width" does not match inside
  // "max-width". In "max-width: 9px; width: 640px" the value found is "640px", without the blanks
  // around it.
  const std::regex declaration(std::string("(?:^|;)\\s*") + property + "\\s*:\\s*([^;]*?)\\s*(?:;|$)",
                               std::regex::icase);
  std::smatch match;
  // A missing property gives an optional that holds an empty string, not an empty optional.
  if (!std::regex_search(style, match, declaration)) return String();
  return String(match[1].str().c_str());
}

// What an engine reads from the markup: the title and the body's inline size.
PageDocument ReadMarkup(const String& url, const std::string& html) {
  PageDocument document;
  document.url = url;
  std::smatch match;
  static const std::regex title("<title[^>]*>([^<]*)</title>", std::regex::icase);
  document.title = String(std::regex_search(html, match, title) ? match[1].str().c_str() : "");
  static const std::regex body("<body([^>]*)>", std::regex::icase);
  if (std::regex_search(html, match, body)) {
    static const std::regex styleAttribute("style\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')", std::regex::icase);
    // The attributes are copied because the next search overwrites match, and its results point
    // into the string searched, which must stay alive.
    const std::string attributes = match[1].str();
    std::string style;
    // One of the two groups matches, depending on the kind of quotes; the other stays unmatched.
    if (std::regex_search(attributes, match, styleAttribute)) style = match[1].matched ? match[1].str() : match[2].str();
    document.bodyWidth = StyleValue(style, "width");
    document.bodyHeight = StyleValue(style, "height");
  }
  return document;
}

}  // namespace

bool HeadlessPageHostRequested() {
  const char* value = std::getenv(kPageHostVariable);
  return value && std::string(value) == "headless";
}

HeadlessPageHost::HeadlessPageHost(zm::platform::MessageLoop& loop) {
  // The callback captures this, so it may run only while the host's members are alive. The load
  // number comes in wparam, and the timer message is checked for its own id.
  window_ = std::make_unique<zm::platform::MessageWindow>(
      loop, [this](std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
        if (message == kLoadFinished) {
          pvt_Complete(wparam);
        } else if (message == zm::platform::kTimerMessage && wparam == kInputTimer) {
          pvt_ReadInputFile();
        }
      });
  if (const char* file = std::getenv(kPageInputVariable)) {
    inputFile_ = file;
    // The writer is another process: a look now and then is all it needs.
    if (!inputFile_.empty()) window_->SetTimer(kInputTimer, 20);
  }
}

// The window goes before the other members, so that its callback cannot reach members that are
// already destroyed.
HeadlessPageHost::~HeadlessPageHost() { window_.reset(); }

String HeadlessPageHost::Resolve(const String& reference) const {
  const std::size_t colon = reference.find(L':');
  const std::size_t scheme = reference.find_first_not_of(
      L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
  if (colon != String::npos && colon > 0 && scheme == colon) return reference;
  const std::size_t slash = currentUrl_.rfind(L'/');
  return slash == String::npos ? reference : currentUrl_.substr(0, slash + 1) + reference;
}

void HeadlessPageHost::Navigate(const String& url) {
  PageNavigation navigation;
  navigation.url = url;
  navigation.frame = PageNavigation::Frame::Main;
  // Without an events object nothing can refuse the navigation. The address is used as given,
  // without Resolve.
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
    // The lookup comes before pending_ is touched, so a failed load does not disturb one that is
    // still on its way.
    const zm::platform::Resource page = zm::platform::FindResourceByUrl(url.ToUtf8());
    // Nothing else can be fetched here: the load fails and the page stays.
    if (!page) return false;
    pending_ = ReadMarkup(url, page.Text());
  }
  // Completion is posted, not called, so the caller of Navigate returns before OnDocumentComplete
  // arrives. Each load gets its own number: if a blank page is load 1 and a real page follows as
  // load 2 before the loop runs, message 1 no longer equals loads_ and only the real page is
  // reported.
  window_->Post(kLoadFinished, ++loads_);
  return true;
}

void HeadlessPageHost::pvt_Complete(std::uintptr_t load) {
  // A newer navigation replaced this one.
  if (load != loads_) return;
  // Until this point Resolve works from the previous page's address. The state is set before the
  // event, so a handler that calls back already finds the new document.
  currentUrl_ = pending_.url;
  hasDocument_ = true;
  if (events_) events_->OnDocumentComplete(pending_);
}

bool HeadlessPageHost::CallFunction(const String& name, const std::vector<String>& arguments) {
  // A script call needs a document, though a blank one is enough; the calls are kept in order for
  // later inspection.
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

bool HeadlessPageHost::SubmitForm(const String& action, const std::string& body, PageNavigation::Frame frame) {
  PageNavigation navigation;
  navigation.url = Resolve(action);
  navigation.frame = frame;
  navigation.body = body;
  if (events_ && !events_->OnBeforeNavigate(navigation)) return false;
  // For a frame this returns true without loading anything; for the main frame, false can also
  // mean that no resource matches the address.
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
  navigation.newWindow = true;
  // True when the view would let the engine open it; none opens here.
  return !events_ || events_->OnBeforeNavigate(navigation);
}

void HeadlessPageHost::ChangeDisplay(std::vector<zm::utils::MonitorRect> monitors) {
  // The list is replaced before the event, so a handler that asks for the desktop gets the new
  // one.
  monitors_ = std::move(monitors);
  if (events_) events_->OnDisplayChange();
}

void HeadlessPageHost::PressClose() {
  if (events_) events_->OnCloseRequest();
}

// True means that the events object did not take the input, so an engine would go on to act on it.
bool HeadlessPageHost::Input(const PageInput& input) { return !events_ || !events_->OnInput(input); }

// The result tells only whether the line was understood: a "submit" whose navigation is refused
// still gives true.
bool HeadlessPageHost::PerformInputLine(const std::string& line) {
  const std::size_t blank = line.find(' ');
  const std::string verb = line.substr(0, blank);
  const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  if (verb == "submit") {
    // Resolve treats this action as relative, so the navigation's address is the current page's
    // folder followed by "tarrow_launcher:", with the rest of the line as its body.
    SubmitForm(L"tarrow_launcher:", rest);
  } else if (verb == "close") {
    PressClose();
  } else if (verb == "key") {
    std::istringstream words(rest);
    std::string name, modifier;
    words >> name >> modifier;
    PageInput input;
    input.key = KeyCode(name);
    // An unknown key or modifier is rejected before anything is sent, so no key goes down without
    // coming up. "key L ctrl" sends the same key twice, the second time as KeyUp.
    if (input.key == 0 || (!modifier.empty() && modifier != "ctrl")) return false;
    input.ctrl = modifier == "ctrl";
    Input(input);
    input.kind = PageInput::Kind::KeyUp;
    Input(input);
  } else {
    return false;
  }
  return true;
}

void HeadlessPageHost::pvt_ReadInputFile() {
  // A page acts only once it is there.
  if (!hasDocument_ || zm::utils::IsBlankPageUrl(currentUrl_)) return;
  std::ifstream in(inputFile_, std::ios::binary);
  if (!in) return;
  // Each look starts where the last one ended, so the writer must only append; a file that does
  // not exist yet is tried again at the next tick.
  in.seekg(static_cast<std::streamoff>(inputRead_));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  inputRead_ += bytes.size();
  inputPartial_ += bytes;
  // Only whole lines: the writer may be half way through one.
  std::size_t end;
  while ((end = inputPartial_.find('\n')) != std::string::npos) {
    std::string line = inputPartial_.substr(0, end);
    // The line leaves the buffer before it is performed, so a nested call would not perform it
    // twice. An unfinished rest stays: "clo" now and "se" with a line end later make "close".
    inputPartial_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    PerformInputLine(line);
  }
}

void HeadlessPageHost::CenterOnScreen() {
  ++centered_;
  const zm::utils::MonitorRect desktop = GetDesktopRect();
  // Resize must come first, since the kept size is used. A width of 640 on a desktop from -1920 to
  // 0 gives -1920 + (1920 - 640) / 2 = -1280.
  left_ = desktop.left + (desktop.right - desktop.left - width_) / 2;
  top_ = desktop.top + (desktop.bottom - desktop.top - height_) / 2;
}

zm::utils::MonitorRect HeadlessPageHost::GetDesktopRect() const {
  // The first monitor in the list counts as the desktop.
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

void* HeadlessPageHost::CreatePluginWindow(const std::function<void*(void* parent)>& make, bool shown) {
  if (!pluginWindowsAllowed_) return nullptr;
  // There is no native window to act as parent, so make receives null. A null result is passed
  // back but not recorded.
  void* window = make(nullptr);
  if (window) pluginWindows_.push_back({window, shown});
  return window;
}

void HeadlessPageHost::ShowPluginWindow(void* window) {
  for (PluginWindowState& kept : pluginWindows_) {
    if (kept.window == window) kept.shown = true;
  }
}

// The result tells whether the window was known, which lets DestroyPluginWindow count a window
// once even when it is called twice. Only the record is removed; the window itself is not touched.
bool HeadlessPageHost::pvt_ForgetPluginWindow(void* window) {
  const auto kept = std::find_if(pluginWindows_.begin(), pluginWindows_.end(),
                                 [window](const PluginWindowState& state) { return state.window == window; });
  if (kept == pluginWindows_.end()) return false;
  pluginWindows_.erase(kept);
  return true;
}

void HeadlessPageHost::DestroyPluginWindow(void* window) {
  if (pvt_ForgetPluginWindow(window)) ++pluginWindowsDestroyed_;
}

std::vector<void*> HeadlessPageHost::PluginWindows() const {
  std::vector<void*> windows;
  for (const PluginWindowState& kept : pluginWindows_) windows.push_back(kept.window);
  return windows;
}

bool HeadlessPageHost::PluginWindowShown(void* window) const {
  return std::any_of(pluginWindows_.begin(), pluginWindows_.end(),
                     [window](const PluginWindowState& kept) { return kept.window == window && kept.shown; });
}

void HeadlessPageHost::ReportMinimized(bool minimized) {
  if (reports_.minimizedChanged) reports_.minimizedChanged(minimized);
}

void HeadlessPageHost::ReportPluginWindowGone(void* window) {
  // The record is removed before the report, so a handler no longer finds the window in the list,
  // and destroying it from there adds nothing to the count. The report goes out even for an
  // unknown window.
  pvt_ForgetPluginWindow(window);
  if (reports_.pluginWindowGone) reports_.pluginWindowGone(window);
}
