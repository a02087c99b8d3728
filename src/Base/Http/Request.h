#pragma once
// One HTTP request sent on a worker thread of its own that reports to a
// plain callback function. The owner polls how long it has been idle,
// closes it when it stalls, and reads the outcome after the last callback.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/Threads/AtomicInt.h"
#include "Base/Threads/LockedCounter64.h"
#include "Base/Text/String.h"

namespace zm::http {

enum INET_VERB : std::int32_t {
  INET_VERB_POST = 0,
  INET_VERB_GET = 1,
  INET_VERB_HEAD = 2,
};

enum REQUEST_STATE : std::int32_t {
  // Created or sent, nothing received yet.
  REQUEST_STATE_NONE = 0,
  // The response head has been read.
  REQUEST_STATE_INFO = 4,
  // Receiving.
  REQUEST_STATE_DATA = 5,
  // Ended or closed.
  REQUEST_STATE_DONE = 6,
};

class Request;

// Called on the worker thread; the request's state tells why: INFO (no
// data), DATA (one block), DONE (no data, answer ignored). 0 asks the
// request to abort.
using RequestCallback = int (*)(Request* request, void* user, const char* data, std::size_t size);

class Request {
 public:
  static constexpr const char* kUserAgent = "zm::http::CurlRequest 1.0";

  explicit Request(std::int32_t id);
  // Stops the transfer and waits for the worker.
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  std::int32_t GetId() const { return id_; }

  // Before Send: a whole header line, a query parameter, the speed cap.
  void AddHeader(const String& line);
  void AddParam(const String& name, const String& value);
  void SetMaxRecvSpeed(std::uint32_t low, std::uint32_t high);

  // False without starting when the URL is empty or the request was sent
  // already; throws SysException when no thread can be made.
  bool Send(const wchar_t* url, INET_VERB verb, RequestCallback callback, void* user);

  REQUEST_STATE GetState() const { return static_cast<REQUEST_STATE>(state_.Read()); }
  std::int64_t GetIdleSeconds() const;

  // Read after the DONE callback or after Close.
  // Every status from 200 to 299 reads 200.
  std::int32_t GetResponseCode() const { return responseCode_; }
  // 0 when the answer announced no length.
  std::uint64_t GetContentLength() const { return contentLength_; }
  const String& GetContentType() const { return contentType_; }
  std::int32_t GetCurlCode() const { return result_; }
  String GetErrorText() const;
  // "address:port" of the peer, seconds from start to end, bytes delivered.
  void GetTransferInfo(String& remoteAddress, std::int64_t& duration, std::uint64_t& received) const;

  // Ends the request: no callback runs once Close has returned. The worker
  // sees the abort at libcurl's next progress call, about a second at most
  // even when the server sends nothing.
  void Close();

 private:
  void pvt_ThreadProc();
  void pvt_ReadResponseInfo();
  // The callback's answer; 1 when there is no callback.
  int pvt_Notify(const char* data, std::size_t size);
  void pvt_Join();
  static std::size_t pvt_OnWrite(char* data, std::size_t size, std::size_t count, void* self);
  static int pvt_OnProgress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t);

  const std::int32_t id_;
  String url_;
  INET_VERB verb_ = INET_VERB_POST;
  std::map<String, String> params_;
  std::vector<String> extraHeaders_;
  std::int32_t connectTimeout_ = 60;
  std::uint64_t maxRecvSpeed_ = 0;

  // Held while the callback runs, so that Close can wait it out.
  std::recursive_mutex callbackLock_;
  RequestCallback callback_ = nullptr;
  void* user_ = nullptr;

  utils::AtomicInt state_{REQUEST_STATE_NONE};
  utils::AtomicInt abort_{0};
  utils::LockedCounter64 lastActivity_;
  std::thread worker_;

  // Written by the worker only.
  void* easy_ = nullptr;
  std::int32_t responseCode_ = 0;
  String contentType_;
  std::uint64_t contentLength_ = 0;
  std::int32_t result_ = 0;
  std::uint64_t received_ = 0;
  std::int64_t startTime_ = 0;
  std::int64_t endTime_ = 0;
  String remoteAddress_;
};

}  // namespace zm::http
