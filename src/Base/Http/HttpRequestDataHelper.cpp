#include "Base/Http/HttpRequestDataHelper.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "Base/Http/HttpException.h"

namespace zm::http {
namespace {

std::string Escape(const std::string& text, bool& ok) {
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  ok = escaped != nullptr;
  if (!ok) return std::string();
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

// The query re-encoded as a form body: empty pieces and pieces without a
// name are dropped, names and values escaped ("a=1&&b&=c&d=" gives "a=1&b=&d=").
std::string QueryToFormBody(const std::string& query) {
  std::string body;
  std::size_t begin = 0;
  while (begin <= query.size()) {
    std::size_t end = query.find('&', begin);
    if (end == std::string::npos) end = query.size();
    const std::string piece = query.substr(begin, end - begin);
    begin = end + 1;
    if (piece.empty() || piece[0] == '=') continue;
    const std::size_t equals = piece.find('=');
    const std::string name = piece.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : piece.substr(equals + 1);
    if (!body.empty()) body += '&';
    bool ok = false;
    const std::string escapedName = Escape(name, ok);
    if (!ok) continue;
    body += escapedName + "=";
    if (!value.empty()) body += Escape(value, ok);
  }
  return body;
}

}  // namespace

http_request_data_helper::http_request_data_helper(std::uint64_t bodyLimit) : body_(bodyLimit) {}

http_request_data_helper::~http_request_data_helper() {
  // The worker must not reach this object's callbacks while it is torn down.
  RequestStop(true);
}

bool http_request_data_helper::Start(const char* url, HTTP_REQUEST_MODE mode, std::int32_t timeout) {
  http_request_info info;
  {
    scoped_lock lock(mutex());
    // The body of a running transfer stays untouched.
    if (!IsFinished()) return false;
    // Released, not kept: the last body may have been large.
    body_.Clear();
    info.SetMode(mode);
    info.SetTimeout(timeout);
    const std::string whole = url ? url : "";
    const std::size_t question = whole.find('?');
    if (mode == HTTP_REQUEST_POST && question != std::string::npos) {
      info.url = whole.substr(0, question);
      info.body = QueryToFormBody(whole.substr(question + 1));
    } else {
      info.url = whole;
    }
  }
  return StartThread(info);
}

std::size_t http_request_data_helper::GetData(void* buffer, std::size_t size, std::size_t offset) {
  scoped_lock lock(mutex());
  const std::size_t received = static_cast<std::size_t>(body_.Size());
  if (!buffer || size == 0) return received;
  if (offset >= received) return 0;
  const std::size_t count = std::min(size, received - offset);
  std::memcpy(buffer, body_.Data() + offset, count);
  return count;
}

ReceiveBuffer http_request_data_helper::TakeData() {
  scoped_lock lock(mutex());
  return body_.Take();
}

bool http_request_data_helper::onReceiveInfo() {
  std::int64_t length = -1;
  if (!transfer().GetInfo(HTTP_INFO_CONTENT_LENGTH, length) || length < 0) length = 0;
  try {
    body_.Begin(static_cast<std::uint64_t>(length));
  } catch (const std::bad_alloc&) {
    // Growing as the body comes may still work.
  }
  return true;
}

bool http_request_data_helper::onReceiveData(const char* data, std::size_t size) {
  if (!data || size == 0) return true;
  try {
    if (body_.Append(data, size)) return true;
  } catch (const std::bad_alloc&) {
    // No exception may cross libcurl: the transfer fails as a refused write.
    return false;
  }
  // What came is no answer: its memory goes back at once. Told as libcurl
  // tells a file that grows past its maximum size.
  body_.Clear();
  SetError(MakeCurlException(CURLE_FILESIZE_EXCEEDED, curl_easy_strerror(CURLE_FILESIZE_EXCEEDED)));
  return false;
}

}  // namespace zm::http
