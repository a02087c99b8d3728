#pragma once
// One libcurl easy transfer, run to its end on the calling thread. The
// handle of the last transfer stays alive after Perform so that GetInfo and
// GetErrorText can describe it.

#include <cstdint>
#include <string>

#include "Base/Http/HttpLockable.h"
#include "Base/Http/HttpRequestCallback.h"
#include "Base/Http/HttpRequestInfo.h"

struct curl_slist;

namespace zm::http {

enum HTTP_INFO_KIND : std::int32_t {
  HTTP_INFO_RESPONSE_CODE = 0,   // number
  HTTP_INFO_CONTENT_TYPE = 1,    // text
  HTTP_INFO_CONTENT_LENGTH = 2,  // number, negative when unknown
  HTTP_INFO_PRIMARY_IP = 3,      // text
  HTTP_INFO_PRIMARY_PORT = 4,    // number
};

class curl_http_request : public http_lockable {
 public:
  static constexpr const char* kUserAgent = "zm::http::curl_http_request 1.1";

  curl_http_request() = default;
  ~curl_http_request();

  // Runs the whole transfer; target may be null. False leaves the reason in
  // the result code (GetErrorText).
  bool Perform(const http_request_info& info, http_request_callback* target, void* user);

  // False when libcurl cannot answer or the kind does not match the type.
  bool GetInfo(std::int32_t kind, std::int64_t& out);
  bool GetInfo(std::int32_t kind, std::string& out);

  // The value of a header of the last answer (after redirects); false when
  // the answer has none of that name.
  bool GetHeader(const char* name, std::string& out);

  // Returns the last result code (a CURLcode) and its text.
  std::int32_t GetErrorText(std::string& out);

  void Reset();

 private:
  bool pvt_SetUp(const http_request_info& info);
  static int pvt_OnProgress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t);
  static std::size_t pvt_OnRead(char* buffer, std::size_t size, std::size_t count, void* self);
  static std::size_t pvt_OnWrite(char* data, std::size_t size, std::size_t count, void* self);

  void* handle_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::int32_t result_ = 0;
  bool firstData_ = true;
  http_request_info info_;
  http_request_callback* target_ = nullptr;
  void* user_ = nullptr;
};

// The text GetErrorText gives for a result code of a transfer with this
// total timeout.
std::string FormatCurlErrorText(std::int32_t code, std::int32_t timeout);

}  // namespace zm::http
