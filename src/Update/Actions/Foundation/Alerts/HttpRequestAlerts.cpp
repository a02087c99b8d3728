/*
 * Builds the texts and copies of the alerts for one HTTP request. The base formats verb and URL,
 * and the concrete kinds add a fixed What and, for a failed request, the status and error. Each
 * Clone makes a copy of its own concrete type, so a queued alert can still be told apart by type.
 */
#include "Update/Actions/Foundation/Alerts/HttpRequestAlerts.h"

#include <memory>

namespace {

const wchar_t* VerbName(zm::http::INET_VERB verb) {
  switch (verb) {
    case zm::http::INET_VERB_POST: return L"POST";
    case zm::http::INET_VERB_HEAD: return L"HEAD";
    default: return L"GET";
  }
}

}  // namespace

http_request_alert::http_request_alert(void* context, const wchar_t* url, zm::http::INET_VERB verb)
    : Alert(context), url_(url), verb_(verb) {}

// The complete, send-error and timeout alerts inherit this text unchanged.
zm::String http_request_alert::Message() const {
  return zm::String::Format(L"verb=\"%s\" url=\"%s\"", VerbName(verb_), url_);
}

// Body, seconds and byte count do not appear in Message; they are reached through the getters
// only.
http_request_complete_alert::http_request_complete_alert(void* context, const wchar_t* url,
                                                         zm::http::INET_VERB verb, const wchar_t* body,
                                                         std::int64_t transferSeconds, std::uint64_t receivedBytes)
    : http_request_alert(context, url, verb),
      transferSeconds_(transferSeconds),
      receivedBytes_(receivedBytes),
      body_(body) {}

const wchar_t* http_request_complete_alert::What() const { return L"http request has completed"; }

zm::AlertPtr http_request_complete_alert::Clone() const {
  return std::make_shared<http_request_complete_alert>(*this);
}

http_request_send_error::http_request_send_error(void* context, const wchar_t* url, zm::http::INET_VERB verb)
    : http_request_alert(context, url, verb) {}

const wchar_t* http_request_send_error::What() const { return L"http request send error"; }

zm::AlertPtr http_request_send_error::Clone() const { return std::make_shared<http_request_send_error>(*this); }

// A sibling of http_request_error, not derived from it, so a handler for that type does not
// receive timeouts; the same holds for send errors.
http_request_timeout::http_request_timeout(void* context, const wchar_t* url, zm::http::INET_VERB verb)
    : http_request_alert(context, url, verb) {}

const wchar_t* http_request_timeout::What() const { return L"http request timed out"; }

zm::AlertPtr http_request_timeout::Clone() const { return std::make_shared<http_request_timeout>(*this); }

http_request_error::http_request_error(void* context, const wchar_t* url, zm::http::INET_VERB verb,
                                       std::int32_t resultCode, const wchar_t* errorText, std::int32_t statusCode)
    : http_request_alert(context, url, verb), resultCode_(resultCode), errorText_(errorText), statusCode_(statusCode) {}

const wchar_t* http_request_error::What() const { return L"http request error"; }

// Status 404 with result code 0 and text "x" appends: status_code="404" error=(0)"x". The status
// comes first here, though the constructor takes it last.
zm::String http_request_error::Message() const {
  return zm::String::Format(L"%s status_code=\"%d\" error=(%d)\"%s\"", http_request_alert::Message(), statusCode_,
                            resultCode_, errorText_);
}

zm::AlertPtr http_request_error::Clone() const { return std::make_shared<http_request_error>(*this); }
