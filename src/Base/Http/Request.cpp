/*
 * Runs one libcurl transfer on a worker thread and reports its course through a callback. Send
 * stores the callback and starts pvt_ThreadProc, which sets up the handle, blocks in
 * curl_easy_perform and closes with the DONE notification. Meanwhile pvt_OnWrite moves the state
 * from NONE through INFO to DATA and passes the blocks on, and pvt_OnProgress watches the abort
 * flag. The worker reads headers, parameters and speed cap without a lock, so they must be set
 * before Send.
 */
#include "Base/Http/Request.h"

#include <curl/curl.h>

#include <string>
#include <system_error>

#include "Base/Errors/Exception.h"
#include "Base/Http/CurlDefaults.h"
#include "Base/Http/UrlEncode.h"
#include "Base/Threads/Stopwatch.h"
#include "Platform/Errors/SystemError.h"
#include "Platform/Processes/Thread.h"

namespace zm::http {
namespace {

std::int64_t TickSeconds() { return static_cast<std::int64_t>(utils::GetTickSeconds()); }

}  // namespace

Request::Request(std::int32_t id) : id_(id) {
  const std::int64_t now = TickSeconds();
  lastActivity_.Set(static_cast<std::uint64_t>(now));
  startTime_ = endTime_ = now;
}

Request::~Request() {
  // Both curl callbacks look at this flag; without it the join would last until the transfer ended
  // by itself.
  abort_.Store(1);
  pvt_Join();
  abort_.Store(0);
}

void Request::AddHeader(const String& line) { extraHeaders_.push_back(line); }

void Request::AddParam(const String& name, const String& value) { params_[name] = value; }

void Request::SetMaxRecvSpeed(std::uint32_t low, std::uint32_t high) {
  // The halves form one rate in bytes per second: low 5 and high 1 give 4294967301. Zero means no
  // cap to libcurl.
  maxRecvSpeed_ = (static_cast<std::uint64_t>(high) << 32) | low;
}

bool Request::Send(const wchar_t* url, INET_VERB verb, RequestCallback callback, void* user) {
  // A thread that has run to its end stays joinable until it is joined, so a finished request is
  // refused like a running one.
  if (worker_.joinable()) return false;
  url_ = String(url);
  verb_ = verb;
  {
    std::lock_guard<std::recursive_mutex> lock(callbackLock_);
    callback_ = callback;
    user_ = user;
  }
  if (url_.empty()) return false;
  // Idle time counts from here, not from construction, so a request prepared long before it is
  // sent does not look stalled.
  lastActivity_.Set(static_cast<std::uint64_t>(TickSeconds()));
  try {
    worker_ = platform::StartThread(&Request::pvt_ThreadProc, this);
  } catch (const std::system_error& e) {
    ZM_THROW_SYS(platform::SystemError::FromErrno(e.code().value()));
  }
  return true;
}

std::int64_t Request::GetIdleSeconds() const {
  return TickSeconds() - static_cast<std::int64_t>(lastActivity_.Get());
}

String Request::GetErrorText() const { return String(curl_easy_strerror(static_cast<CURLcode>(result_))); }

void Request::GetTransferInfo(String& remoteAddress, std::int64_t& duration, std::uint64_t& received) const {
  remoteAddress = remoteAddress_;
  duration = endTime_ - startTime_;
  received = received_;
}

void Request::Close() {
  {
    // Recursive, since a callback may close its own request while pvt_Notify holds the lock. It is
    // released before the join: the worker may need it for one more pvt_Notify, and the two would
    // wait for each other.
    std::lock_guard<std::recursive_mutex> lock(callbackLock_);
    callback_ = nullptr;
  }
  abort_.Store(1);
  pvt_Join();
  // Covers a request that was never sent or whose worker left before it could set DONE.
  state_.Store(REQUEST_STATE_DONE);
}

void Request::pvt_Join() {
  // A callback that closes its own request cannot wait for itself.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

int Request::pvt_Notify(const char* data, std::size_t size) {
  std::lock_guard<std::recursive_mutex> lock(callbackLock_);
  // With the callback gone the answer is 1, "go on"; after Close it is the abort flag that ends
  // the transfer.
  return callback_ ? callback_(this, user_, data, size) : 1;
}

void Request::pvt_ThreadProc() {
  CURL* easy = curl_easy_init();
  if (!easy) return;
  curl_slist* headers = nullptr;
  bool listOk = true;
  auto append = [&headers, &listOk](const std::string& line) {
    if (!listOk) return;
    // On failure curl_slist_append returns null and leaves the old list alone, so headers keeps
    // its value and can still be freed.
    curl_slist* list = curl_slist_append(headers, line.c_str());
    if (list) headers = list;
    listOk = list != nullptr;
  };
  for (const char* line : kFixedHeaderLines) append(line);
  for (const String& line : extraHeaders_) append(line.ToUtf8());
  if (!listOk) {
    // The owner's idle time-out closes a request that never starts.
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return;
  }
  // pvt_ReadResponseInfo takes the handle from here, also when pvt_OnWrite calls it in
  // mid-transfer.
  easy_ = easy;
  // libcurl keeps the pointer and does not copy the list, so it may be freed only after the
  // transfer.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  std::string url = url_.ToUtf8();
  const std::string query = BuildQuery(params_).ToUtf8();
  if (verb_ == INET_VERB_HEAD) {
    // The head lines then reach the callback as data.
    curl_easy_setopt(easy, CURLOPT_HEADER, 1L);
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (verb_ == INET_VERB_GET && !query.empty()) {
    url += "?" + query;
  } else if (verb_ == INET_VERB_POST && !query.empty()) {
    // Copied by libcurl up to the terminating zero; percent-encoding leaves no zero byte inside
    // the text that could cut it short.
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, query.c_str());
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
  }
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Limits connecting only, in seconds. No limit is set for the whole transfer; the owner judges a
  // stall by GetIdleSeconds.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout_));
  curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(maxRecvSpeed_));
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Request::pvt_OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(this));
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, ReceiveBufferSize(maxRecvSpeed_));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  // Keeps libcurl from using signals for time-outs, which do not work reliably in a program with
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Threads cannot be killed here: the abort flag must reach a transfer
  // that receives nothing, and only the progress call sees it then.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Request::pvt_OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, static_cast<void*>(this));

  const std::int64_t now = TickSeconds();
  lastActivity_.Set(static_cast<std::uint64_t>(now));
  // Set again so that the duration leaves out the time between construction and the transfer.
  startTime_ = endTime_ = now;
  CURLcode result = curl_easy_perform(easy);
  endTime_ = TickSeconds();
  // The write callback ends the transfer after the last announced byte.
  if (result != CURLE_OK && contentLength_ != 0 && received_ >= contentLength_) result = CURLE_OK;
  // Every abort reads as the write error, however the worker noticed it.
  if (result == CURLE_ABORTED_BY_CALLBACK) result = CURLE_WRITE_ERROR;
  result_ = result;

  // Read once more because an answer without a body may never reach pvt_OnWrite. It has to come
  // before the cleanup, which destroys the handle the values are read from.
  pvt_ReadResponseInfo();
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  easy_ = nullptr;

  // Set before the notification, as the callback tells DONE from INFO by the state alone; the
  // outcome fields are already filled by then.
  state_.Store(REQUEST_STATE_DONE);
  pvt_Notify(nullptr, 0);
}

void Request::pvt_ReadResponseInfo() {
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  // A partial answer's 206 thus reads 200, while 304 or 404 stays as it is.
  responseCode_ = code >= 200 && code <= 299 ? 200 : static_cast<std::int32_t>(code);

  curl_off_t length = -1;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // libcurl reports -1 for an unknown length. It becomes 0, which switches off the length checks
  // in pvt_OnWrite and pvt_ThreadProc.
  contentLength_ = length < 0 ? 0 : static_cast<std::uint64_t>(length);

  const char* type = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &type);
  contentType_ = String(type);

  const char* address = nullptr;
  long port = 0;
  curl_easy_getinfo(easy_, CURLINFO_PRIMARY_IP, &address);
  curl_easy_getinfo(easy_, CURLINFO_PRIMARY_PORT, &port);
  remoteAddress_ = String::Format(L"%s:%d", String(address), static_cast<std::int32_t>(port));
}

std::size_t Request::pvt_OnWrite(char* data, std::size_t size, std::size_t count, void* self) {
  auto* request = static_cast<Request*>(self);
  const std::size_t n = size * count;
  request->lastActivity_.Set(static_cast<std::uint64_t>(TickSeconds()));
  if (request->abort_.Read() == 1) return AbortCount(n);
  // Holds for the first block only: status and length are read and announced before any byte is
  // passed on, so the callback can refuse the answer by its head.
  if (request->GetState() == REQUEST_STATE_NONE) {
    request->pvt_ReadResponseInfo();
    request->state_.Store(REQUEST_STATE_INFO);
    if (request->pvt_Notify(nullptr, 0) == 0) return AbortCount(n);
    request->state_.Store(REQUEST_STATE_DATA);
  }
  if (request->pvt_Notify(data, n) == 0) return AbortCount(n);
  // Counted after the callback has accepted the block, so a refused one is not part of the total.
  request->received_ += n;
  // A head-only answer announces the body's length but delivers head lines.
  if (request->verb_ == INET_VERB_HEAD || request->contentLength_ == 0 ||
      request->received_ < request->contentLength_)
    return n;
  // With 1000 bytes announced, blocks of 600 and 400 end here at the second. The transfer stops
  // without waiting for the server, and pvt_ThreadProc turns the resulting error into CURLE_OK
  // because received_ has reached contentLength_.
  return AbortCount(n);
}

int Request::pvt_OnProgress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
  return static_cast<Request*>(self)->abort_.Read() == 1 ? 1 : 0;
}

}  // namespace zm::http
