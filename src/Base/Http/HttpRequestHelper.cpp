#include "Base/Http/HttpRequestHelper.h"

#include <chrono>
#include <system_error>

#include "Base/Http/CurlGlobalGuard.h"
#include "Base/Http/HttpException.h"
#include "Platform/Processes/Thread.h"

namespace zm::http {

http_request_helper::~http_request_helper() {
  RequestStop(true);
  SetError(nullptr);
}

bool http_request_helper::IsStopRequested(curl_http_request&, void*) {
  scoped_lock lock(mutex());
  return stop_;
}

bool http_request_helper::OnSendData(curl_http_request&, void*, char* buffer, std::size_t size,
                                     std::size_t& written) {
  scoped_lock lock(mutex());
  return onSendData(buffer, size, written);
}

bool http_request_helper::OnReceiveInfo(curl_http_request&, void*) {
  scoped_lock lock(mutex());
  return onReceiveInfo();
}

bool http_request_helper::OnReceiveData(curl_http_request&, void*, const char* data, std::size_t size) {
  scoped_lock lock(mutex());
  return onReceiveData(data, size);
}

bool http_request_helper::onSendData(char*, std::size_t, std::size_t& written) {
  written = 0;
  return true;
}

bool http_request_helper::onReceiveInfo() { return true; }

bool http_request_helper::onReceiveData(const char*, std::size_t) { return true; }

void http_request_helper::onComplete(bool) {}

void http_request_helper::onCompleteUnlocked() {}

bool http_request_helper::IsFinished() { return Wait(0); }

bool http_request_helper::Wait(std::int32_t milliseconds) {
  {
    std::unique_lock<std::mutex> lock(doneMutex_);
    const auto ended = [this] { return done_; };
    if (milliseconds < 0)
      doneChanged_.wait(lock, ended);
    else if (!doneChanged_.wait_for(lock, std::chrono::milliseconds(milliseconds), ended))
      return false;
  }
  // The worker has left pvt_Run; joining it takes no time.
  std::lock_guard<std::mutex> lock(threadMutex_);
  if (worker_.joinable()) worker_.join();
  return true;
}

void http_request_helper::RequestStop(bool wait) {
  {
    scoped_lock lock(mutex());
    stop_ = true;
  }
  if (wait) Wait(-1);
}

AlertPtr http_request_helper::GetError() const {
  scoped_lock lock(mutex());
  return error_ ? error_->Clone() : AlertPtr();
}

void http_request_helper::SetError(std::shared_ptr<Exception> error) {
  scoped_lock lock(mutex());
  error_ = std::move(error);
}

// The transfer guards its own handle. Taking the helper lock as well would
// nest the two locks against the order of the callbacks.
bool http_request_helper::GetResponseCode(std::int64_t& code) {
  return transfer_.GetInfo(HTTP_INFO_RESPONSE_CODE, code);
}

bool http_request_helper::GetContentLength(std::int64_t& length) {
  return transfer_.GetInfo(HTTP_INFO_CONTENT_LENGTH, length);
}

bool http_request_helper::GetRemoteEndpoint(std::string& address, std::int32_t& port) {
  if (!transfer_.GetInfo(HTTP_INFO_PRIMARY_IP, address)) return false;
  std::int64_t value = 0;
  if (!transfer_.GetInfo(HTTP_INFO_PRIMARY_PORT, value)) return false;
  port = static_cast<std::int32_t>(value);
  return true;
}

bool http_request_helper::StartThread(const http_request_info& info) {
  scoped_lock lock(mutex());
  if (!IsFinished()) return false;
  stop_ = false;
  // A new transfer must not inherit the failure of the one before.
  error_.reset();
  {
    std::lock_guard<std::mutex> done(doneMutex_);
    done_ = false;
  }
  std::lock_guard<std::mutex> thread(threadMutex_);
  try {
    worker_ = platform::StartThread(&http_request_helper::pvt_Run, this, info);
  } catch (const std::system_error& e) {
    {
      std::lock_guard<std::mutex> done(doneMutex_);
      done_ = true;
    }
    ZM_THROW_SYS(platform::SystemError::FromErrno(e.code().value()));
  }
  return true;
}

void http_request_helper::pvt_Run(http_request_info info) {
  bool ok = transfer_.Perform(info, this, nullptr);
  // Asked before the helper lock is taken: the callbacks take the transfer
  // lock first.
  std::int64_t code = 0;
  const bool hasCode = transfer_.GetInfo(HTTP_INFO_RESPONSE_CODE, code);
  std::string text;
  const std::int32_t curlCode = transfer_.GetErrorText(text);
  {
    scoped_lock lock(mutex());
    if (error_) {
      // A callback refused the transfer and said why.
      ok = false;
    } else if (ok) {
      if (hasCode && code != 200 && code != 206) {
        ok = false;
        error_ = MakeStatusException(static_cast<std::int32_t>(code));
      }
    } else {
      error_ = MakeCurlException(curlCode, text.c_str());
    }
    onComplete(ok);
  }
  onCompleteUnlocked();
  {
    std::lock_guard<std::mutex> lock(doneMutex_);
    done_ = true;
  }
  doneChanged_.notify_all();
}

void http_request_helper::Release(std::int32_t milliseconds) {
  RequestStop(false);
  if (Wait(milliseconds)) {
    delete this;
    return;
  }
  // libcurl must outlive the transfer: the use is taken here, while the
  // process is not exiting, never by the thread, which may first run when
  // it is.
  CurlGlobalGuard& guard = CurlGlobalGuard::Instance();
  guard.Acquire();
  try {
    platform::StartThread([this, &guard] {
      // Ended before destruction begins, so no callback meets a half-destroyed helper.
      Wait(-1);
      delete this;
      guard.Release();
    }).detach();
  } catch (const std::system_error&) {
    delete this;
    guard.Release();
  }
}

}  // namespace zm::http
