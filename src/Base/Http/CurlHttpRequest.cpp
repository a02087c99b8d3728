/*
 * Runs one HTTP transfer at a time on a libcurl easy handle and passes its stages to an
 * http_request_callback. Perform resets the object, builds the header list and the options, then
 * blocks in curl_easy_perform, while libcurl calls the static pvt_ functions with this object as
 * their user pointer. Those forward to the target: the head of the answer once, then the body
 * pieces, and also upload data and stop requests. Handle, result code and target are shared under
 * the mutex, and queries about an answer work until the next Reset or Perform.
 */
#include "Base/Http/CurlHttpRequest.h"

#include <curl/curl.h>

#include <type_traits>

#include "Base/Http/CurlDefaults.h"
#include "Base/Http/CurlGlobalGuard.h"

namespace zm::http {
namespace {

// The progress callback is declared without curl.h in the header.
static_assert(std::is_same_v<curl_off_t, std::int64_t>);

}  // namespace

curl_http_request::~curl_http_request() { Reset(); }

// Also called by pvt_SetUp while Perform holds the lock, so the mutex has to be re-entrant. info_
// is left as it was.
void curl_http_request::Reset() {
  scoped_lock lock(mutex());
  // The handle goes before the header list, because libcurl does not copy the list and the handle
  // still points to it.
  if (handle_) curl_easy_cleanup(handle_);
  handle_ = nullptr;
  curl_slist_free_all(headers_);
  headers_ = nullptr;
  result_ = CURLE_OK;
  firstData_ = true;
  target_ = nullptr;
  user_ = nullptr;
}

bool curl_http_request::pvt_SetUp(const http_request_info& info) {
  Reset();
  // Global initialisation has to come before curl_easy_init, which would otherwise start it
  // implicitly.
  result_ = GetCurlGlobalInitResult();
  if (result_ != CURLE_OK) return false;
  handle_ = curl_easy_init();
  if (!handle_) {
    result_ = CURLE_FAILED_INIT;
    return false;
  }
  info_ = info;

  auto append = [this](const char* line) {
    // curl_slist_append returns null on failure and leaves the old list intact, so headers_
    // changes only on success and Reset can still free what was built.
    curl_slist* list = curl_slist_append(headers_, line);
    if (list) headers_ = list;
    return list != nullptr;
  };
  bool listOk = true;
  for (const char* line : kFixedHeaderLines) listOk = listOk && append(line);
  for (const std::string& line : info_.headers) listOk = listOk && append(line.c_str());
  // The upload's size is not known in advance, as OnSendData supplies the body piece by piece, so
  // it is sent in chunks.
  if (info_.mode == HTTP_REQUEST_UPLOAD) listOk = listOk && append("Transfer-Encoding: chunked");
  if (!listOk) {
    result_ = CURLE_OUT_OF_MEMORY;
    return false;
  }

  // The first refused option ends the set-up with its code.
  CURLcode code = CURLE_OK;
  // curl_easy_setopt is variadic and converts nothing: number options need a real long, and the
  // _LARGE ones a curl_off_t, hence the 1L literals and the casts at the calls.
  auto set = [this, &code](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(handle_, option, value);
  };
  set(CURLOPT_URL, info_.url.c_str());
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_USERAGENT, kUserAgent);
  set(CURLOPT_HTTPHEADER, headers_);
  set(CURLOPT_CONNECTTIMEOUT, 60L);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, 60L);
  set(CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(info_.max_recv_speed));
  set(CURLOPT_TIMEOUT, static_cast<long>(info_.timeout));
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &curl_http_request::pvt_OnProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
  set(CURLOPT_WRITEFUNCTION, &curl_http_request::pvt_OnWrite);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_BUFFERSIZE, ReceiveBufferSize(info_.max_recv_speed));
  if (info_.mode == HTTP_REQUEST_UPLOAD) {
    set(CURLOPT_UPLOAD, 1L);
    set(CURLOPT_READFUNCTION, &curl_http_request::pvt_OnRead);
    set(CURLOPT_READDATA, static_cast<void*>(this));
    // Upload mode alone would make the request a PUT.
    set(CURLOPT_CUSTOMREQUEST, "POST");
  }
  if (info_.mode == HTTP_REQUEST_POST && !info_.body.empty()) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_COPYPOSTFIELDS, info_.body.c_str());
  }
  if (info_.head_only) set(CURLOPT_NOBODY, 1L);
  result_ = code;
  return code == CURLE_OK;
}

// False has three sources: a failed set-up, a failed transfer, or a target that refuses the head
// after a transfer without a body. Each leaves its code in result_.
bool curl_http_request::Perform(const http_request_info& info, http_request_callback* target, void* user) {
  void* handle = nullptr;
  {
    scoped_lock lock(mutex());
    if (!pvt_SetUp(info)) return false;
    target_ = target;
    user_ = user;
    handle = handle_;
  }
  // Runs without the lock, on a copy of the handle pointer, so that other threads can use the
  // object during a long transfer; each callback takes the lock only for its own call.
  const CURLcode code = curl_easy_perform(handle);

  scoped_lock lock(mutex());
  result_ = code;
  if (code != CURLE_OK) return false;
  // No body arrived (a HEAD request or an empty answer): the head is reported now.
  if (firstData_ && target_ && !target_->OnReceiveInfo(*this, user_)) {
    // libcurl itself reported success here, so the refusal has to be stored by hand.
    result_ = CURLE_ABORTED_BY_CALLBACK;
    return false;
  }
  // An HTTP error status such as 404 also ends here, since CURLOPT_FAILONERROR is not set; the
  // caller has to check HTTP_INFO_RESPONSE_CODE.
  return true;
}

// Any value but 0 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK. libcurl also
// calls this while no data moves, so a stalled transfer can be stopped.
int curl_http_request::pvt_OnProgress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
  auto* request = static_cast<curl_http_request*>(self);
  scoped_lock lock(request->mutex());
  return request->target_ && request->target_->IsStopRequested(*request, request->user_) ? 1 : 0;
}

std::size_t curl_http_request::pvt_OnRead(char* buffer, std::size_t size, std::size_t count, void* self) {
  auto* request = static_cast<curl_http_request*>(self);
  scoped_lock lock(request->mutex());
  const std::size_t n = size * count;
  std::size_t written = 0;
  if (request->target_ && !request->target_->OnSendData(*request, request->user_, buffer, n, written))
    return CURL_READFUNC_ABORT;
  // Returning 0 tells libcurl that the body is complete, which is also what happens without a
  // target. The count is capped at n, the room in the buffer.
  return written < n ? written : n;
}

std::size_t curl_http_request::pvt_OnWrite(char* data, std::size_t size, std::size_t count, void* self) {
  auto* request = static_cast<curl_http_request*>(self);
  scoped_lock lock(request->mutex());
  const std::size_t n = size * count;
  if (request->firstData_) {
    // Cleared before the call so that the head is reported once, and Perform does not report it
    // again after a body.
    request->firstData_ = false;
    // For a piece of 16384 bytes AbortCount gives 0, and for an empty one 1; either differs from
    // n, so the transfer ends with CURLE_WRITE_ERROR.
    if (request->target_ && !request->target_->OnReceiveInfo(*request, request->user_)) return AbortCount(n);
  }
  if (request->target_ && !request->target_->OnReceiveData(*request, request->user_, data, n)) return AbortCount(n);
  return n;
}

bool curl_http_request::GetInfo(std::int32_t kind, std::int64_t& out) {
  scoped_lock lock(mutex());
  if (!handle_) return false;
  // Handled apart from the other numbers because libcurl writes a curl_off_t for it and a long for
  // those. It reports -1 for an unknown length, which still counts as an answer.
  if (kind == HTTP_INFO_CONTENT_LENGTH) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return false;
    out = length;
    return true;
  }
  CURLINFO info;
  switch (kind) {
    case HTTP_INFO_RESPONSE_CODE: info = CURLINFO_RESPONSE_CODE; break;
    case HTTP_INFO_PRIMARY_PORT: info = CURLINFO_PRIMARY_PORT; break;
    default: return false;
  }
  long value = 0;
  if (curl_easy_getinfo(handle_, info, &value) != CURLE_OK) return false;
  out = value;
  return true;
}

bool curl_http_request::GetInfo(std::int32_t kind, std::string& out) {
  scoped_lock lock(mutex());
  CURLINFO info;
  switch (kind) {
    case HTTP_INFO_CONTENT_TYPE: info = CURLINFO_CONTENT_TYPE; break;
    case HTTP_INFO_PRIMARY_IP: info = CURLINFO_PRIMARY_IP; break;
    default: return false;
  }
  const char* text = nullptr;
  if (!handle_ || curl_easy_getinfo(handle_, info, &text) != CURLE_OK) return false;
  // The text belongs to the handle, so it is copied out. A null, as for an answer without a
  // Content-Type, becomes an empty text and still returns true.
  out = text ? text : "";
  return true;
}

bool curl_http_request::GetHeader(const char* name, std::string& out) {
  scoped_lock lock(mutex());
  curl_header* header = nullptr;
  // Index 0 takes the first header of that name, and request -1 the last answer in a chain of
  // redirects. CURLH_HEADER leaves out trailers and the headers of 1xx answers.
  if (!handle_ || curl_easy_header(handle_, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header) return false;
  out = header->value ? header->value : "";
  return true;
}

std::int32_t curl_http_request::GetErrorText(std::string& out) {
  scoped_lock lock(mutex());
  out = FormatCurlErrorText(result_, info_.timeout);
  return result_;
}

std::string FormatCurlErrorText(std::int32_t code, std::int32_t timeout) {
  const char* libcurlText = curl_easy_strerror(static_cast<CURLcode>(code));
  switch (code) {
    case CURLE_PARTIAL_FILE:
      return std::string("Transfer closed. ") + libcurlText;
    case CURLE_OPERATION_TIMEDOUT: {
      // The number is the total timeout, not the low-speed window.
      std::string text = "Operation too slow. Less than 1 bytes/sec";
      // A timeout of 30 gives "Less than 1 bytes/sec transferred the last 30 seconds"; with 0,
      // meaning no total limit, the sentence stops after "bytes/sec".
      if (timeout != 0) text += " transferred the last " + std::to_string(timeout) + " seconds";
      return text + ". " + libcurlText;
    }
    default:
      return libcurlText;
  }
}

}  // namespace zm::http
