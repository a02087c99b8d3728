#include "Launcher/Html/HtmlView.h"

#include <string>

#include "Base/Log/Log.h"
#include "Launcher/Html/HtmlViewMessages.h"
#include "Launcher/Page/PageCommandValues.h"
#include "Launcher/Page/PageScriptTrace.h"
#include "Launcher/Page/PageUrls.h"

using zm::String;

namespace {

// A form body writes a blank of a value as "+" (a "+" itself travels as
// "%2B"), while the command parser reads only %XX escapes: the blanks are
// spelled out for it, so a form posted by the engine and one posted with
// every blank escaped give the same fields. Names stay as they are.
std::string SpellOutFormBlanks(const std::string& body) {
  std::string out;
  out.reserve(body.size());
  bool inValue = false;
  for (const char c : body) {
    if (c == '&') {
      inValue = false;
    } else if (c == '=') {
      inValue = true;
    } else if (c == '+' && inValue) {
      out += "%20";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

zmHtmlView::zmHtmlView(IPageHost& host, zm::platform::WindowRef parent) : host_(host), parent_(std::move(parent)) {
  host_.SetEvents(this);
}

zmHtmlView::~zmHtmlView() { host_.SetEvents(nullptr); }

bool zmHtmlView::PostToParent(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  return zm::platform::PostToWindow(parent_, message, wparam, lparam);
}

bool zmHtmlView::CallJScript(const wchar_t* function, const std::vector<String>& arguments) {
  if (!function) return false;
  if (hasDocument_) {
    pvt_Call(function, arguments);
    return true;
  }
  if (held_.size() == kMaxHeldCalls) {
    held_.pop_front();
    if (!heldOverflowLogged_) {
      heldOverflowLogged_ = true;
      zm::utils::WriteLog(zm::utils::LOG_WARNING, L"The page has not loaded; its oldest held calls are dropped");
    }
  }
  held_.push_back(HeldCall{function, arguments});
  return false;
}

void zmHtmlView::pvt_Call(const String& function, const std::vector<String>& arguments) {
  zm::utils::TracePageCall(function, arguments);
  host_.CallFunction(function, arguments);
}

void zmHtmlView::ReadDocumentInfo(const PageDocument& document) {
  if (document.title) pageTitle_ = *document.title;
  // An unset style size reads as no text, which stands for the defaults.
  if (document.bodyWidth) {
    bodyWidth_ = document.bodyWidth->empty() ? kDefaultBodyWidth : zm::utils::LeadingDecimal(document.bodyWidth->c_str());
  }
  if (document.bodyHeight) {
    bodyHeight_ =
        document.bodyHeight->empty() ? kDefaultBodyHeight : zm::utils::LeadingDecimal(document.bodyHeight->c_str());
  }
}

void zmHtmlView::ExecWB(std::int32_t command, std::int32_t, const zm::platform::Variant& in,
                        zm::platform::Variant& out) {
  if (command != zm::utils::OLECMDID_OPTICAL_ZOOM) return;
  zm::platform::Variant percent;
  if (zm::win32::Failed(in.ChangeType(percent, zm::platform::VT_INT)) || percent.lVal() <= 0) return;
  // An engine that cannot zoom answers nothing, which the caller reads as a refusal.
  if (!host_.SetZoomPercent(percent.lVal())) return;
  out = zm::platform::Variant::Int(host_.GetZoomPercent());
}

bool zmHtmlView::OnBeforeNavigate(const PageNavigation& navigation) {
  return navigation.newWindow ? OnNewWindow3(navigation.url) : OnBeforeNavigate2(navigation);
}

bool zmHtmlView::OnBeforeNavigate2(const PageNavigation& navigation) {
  // Commands come only from the own pages, and never from inside a frame:
  // a frame may hold anyone's content.
  if (!postCmdCreator_ || navigation.frame == PageNavigation::Frame::Sub || !zm::utils::IsOwnPageUrl(navigation.url)) {
    return true;
  }
  const String segment = zm::utils::OwnPageLastSegment(navigation.url);
  const std::string body = SpellOutFormBlanks(navigation.body.value_or(std::string()));
  std::unique_ptr<zm::http::PostCmd> command = postCmdCreator_->Create(segment.c_str(), body.c_str());
  if (!command) return true;
  zm::http::PostCmd* posted = command.release();
  if (!PostToParent(WM_USER_ON_POST_CMD, reinterpret_cast<std::uintptr_t>(posted))) delete posted;
  return false;
}

bool zmHtmlView::OnNewWindow3(const String&) { return false; }

void zmHtmlView::OnDocumentComplete(const PageDocument& document) {
  if (zm::utils::IsBlankPageUrl(document.url)) return;
  ReadDocumentInfo(document);
  hasDocument_ = true;
  std::deque<HeldCall> held;
  held.swap(held_);
  for (const HeldCall& call : held) pvt_Call(call.function, call.arguments);
  PostToParent(WM_USER_DOCUMENT_COMPLETE);
}

void zmHtmlView::OnCloseRequest() { PostToParent(kSysCommandMessage, kScClose); }

bool zmHtmlView::OnInput(const PageInput& input) { return inputFilter_ && inputFilter_(input); }

void zmHtmlView::OnDisplayChange() { PostToParent(kDisplayChangeMessage); }
