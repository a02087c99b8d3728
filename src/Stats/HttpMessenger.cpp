/*
 * Turns event texts into URLs and fetches them one after another on the single thread that runs
 * io_. Callers only queue work: in queue_ while there is no base URL, afterwards as jobs posted to
 * io_. lock_ guards the base URL, the waiting texts and the shutdown stopwatch, which the worker
 * polls during a transfer.
 */
#include "Stats/HttpMessenger.h"

#include <boost/asio/post.hpp>

#include "Base/Http/CurlGlobalGuard.h"
#include "Base/Http/CurlHttpRequest.h"
#include "Platform/Processes/Thread.h"

namespace stats {

// Lets libcurl abandon a transfer once the shutdown is overdue.
class HttpMessenger::Transfer : public zm::http::http_request_callback {
 public:
  explicit Transfer(HttpMessenger& owner) : owner_(owner) {}
  bool IsStopRequested(zm::http::curl_http_request&, void*) override { return owner_.pvt_IsShutdownOverdue(); }

 private:
  HttpMessenger& owner_;
};

HttpMessenger::HttpMessenger() : work_(io_.get_executor()) {
  // Held until the worker has ended, so that libcurl outlives it at exit.
  zm::http::CurlGlobalGuard::Instance().Acquire();
  worker_ = zm::platform::StartThread([this] { io_.run(); });
}

HttpMessenger::~HttpMessenger() {
  // Without the work guard, run() returns once the posted jobs are done, so the join below can
  // end; jobs already posted still run.
  work_.reset();
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    shutdown_.Start();
  }
  worker_.join();
  zm::http::CurlGlobalGuard::Instance().Release();
}

void HttpMessenger::SetBaseUrl(const std::string& url) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  baseUrl_ = url;
  while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
  baseUrl_ += '/';
  // Posted with the lock still held, so a Send on another thread cannot get a newer event in ahead
  // of the waiting ones.
  while (!queue_.empty()) {
    pvt_Post(baseUrl_ + queue_.front());
    queue_.pop_front();
  }
}

void HttpMessenger::Send(const std::string& suffix) {
  std::string url;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (baseUrl_.empty()) {
      queue_.push_back(suffix);
      return;
    }
    url = baseUrl_ + suffix;
  }
  pvt_Post(url);
}

void HttpMessenger::pvt_Post(const std::string& url) {
  boost::asio::post(io_, [this, url] { pvt_RunJob(url); });
}

bool HttpMessenger::pvt_IsShutdownOverdue() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // With a grace of 2, a reading of 2 is not yet overdue and a reading of 3 is.
  return shutdown_.IsRunning() && shutdown_.GetElapsedSeconds() > kShutdownGraceSeconds;
}

void HttpMessenger::pvt_RunJob(const std::string& url) {
  if (io_.stopped()) return;
  zm::http::http_request_info info;
  info.url = url;
  info.mode = zm::http::HTTP_REQUEST_GET;
  info.timeout = 60;
  Transfer transfer(*this);
  bool sent = false;
  bool givenUp = false;
  for (int attempt = 1; attempt <= kAttempts && !sent && !givenUp; ++attempt) {
    zm::http::curl_http_request request;
    // Any answer counts, whatever its status.
    sent = request.Perform(info, &transfer, nullptr);
    // Asked even after a success: once the shutdown is overdue, stop() makes run() return without
    // the jobs still queued.
    givenUp = pvt_IsShutdownOverdue();
  }
  // A service that cannot be reached is not asked again in this run.
  if (!sent || givenUp) io_.stop();
}

}  // namespace stats
