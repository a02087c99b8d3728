#pragma once
// Runs one transfer at a time on a worker thread of its own. The owner
// starts it, polls IsFinished, then reads the stored error and the outcome
// that the concrete helper collected.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Base/Errors/Alert.h"
#include "Base/Errors/Exception.h"
#include "Base/Http/CurlHttpRequest.h"
#include "Base/Http/HttpLockable.h"
#include "Base/Http/HttpRequestCallback.h"
#include "Base/Http/HttpRequestInfo.h"

namespace zm::http {

class http_request_helper : public http_request_callback, public http_lockable {
 public:
  http_request_helper() = default;
  // Blocks until the transfer has ended.
  virtual ~http_request_helper();

  // The transfer's callbacks; each takes the helper lock and forwards.
  bool IsStopRequested(curl_http_request& request, void* user) override;
  bool OnSendData(curl_http_request& request, void* user, char* buffer, std::size_t size,
                  std::size_t& written) override;
  bool OnReceiveInfo(curl_http_request& request, void* user) override;
  bool OnReceiveData(curl_http_request& request, void* user, const char* data, std::size_t size) override;

  // True when no worker exists or it has ended.
  bool IsFinished();
  // Negative: without limit. Takes no helper lock while waiting.
  bool Wait(std::int32_t milliseconds);
  // The worker sees the request at libcurl's next progress call.
  void RequestStop(bool wait);

  // A copy of the stored error; empty when the transfer has not failed.
  AlertPtr GetError() const;
  void SetError(std::shared_ptr<Exception> error);

  // The last transfer's answer; meant to be read after IsFinished.
  bool GetResponseCode(std::int64_t& code);
  bool GetContentLength(std::int64_t& length);
  bool GetRemoteEndpoint(std::string& address, std::int32_t& port);

  // Ends the owner's use of a helper made with new: stops it, and deletes it
  // at once when it ends within the wait, else later on a detached thread.
  // The owner must not touch the helper afterwards.
  void Release(std::int32_t milliseconds);

 protected:
  // False when a transfer still runs.
  bool StartThread(const http_request_info& info);
  curl_http_request& transfer() { return transfer_; }

  // Called under the helper lock on the worker thread.
  virtual bool onSendData(char* buffer, std::size_t size, std::size_t& written);
  virtual bool onReceiveInfo();
  virtual bool onReceiveData(const char* data, std::size_t size);
  virtual void onComplete(bool success);
  // Called on the worker thread after onComplete, without the helper lock
  // and before the helper counts as finished: for slow clean-up that must
  // not hold up the owner's calls.
  virtual void onCompleteUnlocked();

 private:
  void pvt_Run(http_request_info info);

  curl_http_request transfer_;
  bool stop_ = false;
  // A SysException for a failed file operation, an http_exception otherwise.
  std::shared_ptr<Exception> error_;

  // The worker is joined by whichever thread first sees it ended.
  std::mutex threadMutex_;
  std::thread worker_;
  std::mutex doneMutex_;
  std::condition_variable doneChanged_;
  bool done_ = true;
};

}  // namespace zm::http
