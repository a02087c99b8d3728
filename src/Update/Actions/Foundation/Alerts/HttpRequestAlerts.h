#pragma once
// Alerts about one request of an HTTP batch; the context is the request id.

#include <cstdint>

#include "Base/Errors/Alert.h"
#include "Base/Http/Request.h"
#include "Base/Text/String.h"

// Base of the request alerts: the URL and the verb.
class http_request_alert : public zm::Alert {
 public:
  http_request_alert(void* context, const wchar_t* url, zm::http::INET_VERB verb);

  // verb="GET" url="..."; a verb outside the three known ones reads as GET.
  zm::String Message() const override;

 private:
  zm::String url_;
  zm::http::INET_VERB verb_;
};

class http_request_complete_alert : public http_request_alert {
 public:
  // The HTTP batch passes the server's address as the body text.
  http_request_complete_alert(void* context, const wchar_t* url, zm::http::INET_VERB verb, const wchar_t* body,
                              std::int64_t transferSeconds, std::uint64_t receivedBytes);

  const wchar_t* What() const override;
  int Category() const override { return kCategoryNotification; }
  zm::AlertPtr Clone() const override;

  std::int64_t GetTransferSeconds() const { return transferSeconds_; }
  std::uint64_t GetReceivedBytes() const { return receivedBytes_; }
  const zm::String& GetBody() const { return body_; }

 private:
  std::int64_t transferSeconds_;
  std::uint64_t receivedBytes_;
  zm::String body_;
};

// The request could not be started.
class http_request_send_error : public http_request_alert {
 public:
  http_request_send_error(void* context, const wchar_t* url, zm::http::INET_VERB verb);

  const wchar_t* What() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;
};

class http_request_timeout : public http_request_alert {
 public:
  http_request_timeout(void* context, const wchar_t* url, zm::http::INET_VERB verb);

  const wchar_t* What() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;
};

// A failed transfer or a status other than 200.
class http_request_error : public http_request_alert {
 public:
  http_request_error(void* context, const wchar_t* url, zm::http::INET_VERB verb, std::int32_t resultCode,
                     const wchar_t* errorText, std::int32_t statusCode);

  const wchar_t* What() const override;
  zm::String Message() const override;
  int Category() const override { return kCategoryError; }
  zm::AlertPtr Clone() const override;

  std::int32_t GetResultCode() const { return resultCode_; }
  const zm::String& GetErrorText() const { return errorText_; }
  std::int32_t GetStatusCode() const { return statusCode_; }

 private:
  std::int32_t resultCode_;
  zm::String errorText_;
  std::int32_t statusCode_;
};
