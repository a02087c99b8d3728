#include "Update/Activities/ActivityDynamicContent.h"

#include <cwctype>
#include <exception>
#include <string>

#include "Base/Errors/Exception.h"
#include "Base/Http/HttpRequestDataHelper.h"
#include "Base/Log/Log.h"
#include "Base/Text/TextConversion.h"
#include "Update/Actions/ServiceQuery/AnswerSizeLimits.h"
#include "Update/Notices/PageNotices.h"

using zm::String;

namespace {

bool StartsWithNoCase(const String& text, const wchar_t* prefix) {
  std::size_t i = 0;
  for (; prefix[i] != L'\0'; ++i) {
    if (i >= text.size() || static_cast<wchar_t>(std::towlower(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

ActivityDynamicContent::ActivityDynamicContent() = default;

ActivityDynamicContent::~ActivityDynamicContent() {
  Stop();
  pvt_releaseRequest();
}

bool ActivityDynamicContent::IsAllowedUrl(const String& url) {
  return StartsWithNoCase(url, L"http://") || StartsWithNoCase(url, L"https://");
}

bool ActivityDynamicContent::Step() {
  // The worker's boundary: a failure ends the fetch quietly.
  try {
    return pvt_Step();
  } catch (const zm::Exception& error) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR, String::Format(L"Dynamic content failed. what: %s, msg: %s",
                                                             error.What(), error.Message()));
  } catch (const std::exception& error) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR, String::Format(L"Dynamic content failed. what: %S", error.what()));
  }
  return true;
}

bool ActivityDynamicContent::pvt_Step() {
  if (!request_) {
    // The address comes from the update service's answer and the page
    // runs what it is given: nothing but the web is fetched.
    if (url_.empty() || !IsAllowedUrl(url_)) return true;
    request_ = std::make_unique<zm::http::http_request_data_helper>(kDynamicContentLimit);
    return !request_->Start(url_.ToUtf8().c_str(), zm::http::HTTP_REQUEST_GET, 0);  // no total time-out
  }
  if (!request_->IsFinished()) return false;
  std::int64_t status = 0;
  if (!request_->GetError() && request_->GetResponseCode(status) && (status == 200 || status == 206)) {
    // The request lets go of the bytes: one copy of the page is held.
    const std::string body = request_->TakeData().ToString();
    if (!body.empty()) {
      String html;
      try {
        html = zm::utils::Utf8ToWide(body);
      } catch (const std::exception&) {
        html = String(body.c_str());
      }
      PostSetDynContHtml(html.c_str());
    }
  }
  pvt_releaseRequest();
  return true;
}

void ActivityDynamicContent::OnStop(bool interrupted) {
  (void)interrupted;
  pvt_releaseRequest();
}

void ActivityDynamicContent::pvt_releaseRequest() { request_.reset(); }
