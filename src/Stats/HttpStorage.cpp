/*
 * Runs each request on a new thread and keeps the thread in requests_ until destruction, which
 * starts the closing stopwatch and joins them all. Running transfers poll that stopwatch, and
 * lock_ guards nothing else. requests_ relies on its callers taking turns, as Statistics does by
 * calling Store under its own lock.
 */
#include "Stats/HttpStorage.h"

#include <system_error>

#include "Base/Errors/Exception.h"
#include "Base/Http/CurlGlobalGuard.h"
#include "Base/Http/CurlHttpRequest.h"
#include "Base/Text/TextConversion.h"
#include "Platform/Errors/SystemError.h"
#include "Platform/Processes/Thread.h"

namespace stats {

// Lives on the request thread's stack; the owner outlives it because the destructor joins that
// thread.
class HttpStorage::Transfer : public zm::http::http_request_callback {
 public:
  explicit Transfer(HttpStorage& owner) : owner_(owner) {}
  bool IsStopRequested(zm::http::curl_http_request&, void*) override { return owner_.pvt_IsCloseOverdue(); }

 private:
  HttpStorage& owner_;
};

HttpStorage::HttpStorage(const std::string& url) : baseUrl_(zm::utils::Utf8ToWide(url)) {
  zm::http::CurlGlobalGuard::Instance().Acquire();
}

HttpStorage::~HttpStorage() {
  {
    // Released before the joins: a transfer takes this lock for its stop check, and joining while
    // holding it would deadlock.
    std::lock_guard<std::mutex> lock(lock_);
    closing_.Start();
  }
  for (std::thread& request : requests_) request.join();
  zm::http::CurlGlobalGuard::Instance().Release();
}

bool HttpStorage::Store(const std::string& text) {
  return HttpSend(zm::http::INET_VERB_POST, zm::utils::Utf8ToWide(text));
}

bool HttpStorage::HttpSend(zm::http::INET_VERB verb, const zm::String& body) {
  if (baseUrl_.empty()) return false;
  zm::http::http_request_info info;
  info.url = baseUrl_.ToUtf8();
  // An empty body makes this mode a GET, as for the other verbs.
  info.mode = verb == zm::http::INET_VERB_POST ? zm::http::HTTP_REQUEST_POST : zm::http::HTTP_REQUEST_GET;
  info.body = body.ToUtf8();
  // Replaces the transfer's own agent name.
  info.headers.push_back(std::string("User-Agent: ") + kUserAgent);
  info.timeout = kTimeoutSeconds;
  try {
    // info is copied into the thread, since the local one is gone as soon as this call returns.
    requests_.push_back(zm::platform::StartThread([this, info] {
      Transfer transfer(*this);
      zm::http::curl_http_request request;
      request.Perform(info, &transfer, nullptr);
    }));
  } catch (const std::system_error& e) {
    ZM_THROW_SYS(zm::platform::SystemError::FromErrno(e.code().value()));
  }
  // Says that the thread was started, not that the document arrived.
  return true;
}

bool HttpStorage::pvt_IsCloseOverdue() {
  std::lock_guard<std::mutex> lock(lock_);
  return closing_.IsRunning() && closing_.GetElapsedSeconds() > kCloseGraceSeconds;
}

}  // namespace stats
