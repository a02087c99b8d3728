#pragma once
// A batch of HTTP requests, each known by a numeric id, run one after
// another: a step starts the next waiting request only when none of the
// batch is in flight, closes a request that has received nothing for 30
// seconds, and reports the outcome of every request as an alert whose
// context is the request's id. The batch never fails as a whole; it is done
// whenever no request runs, and takes up requests added later on later
// steps.
//
// The plain batch drops the bodies of successful answers; the data and file
// variants keep them (ActionHttpDataRequests, ActionHttpFileRequests).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "Base/Http/HttpBody.h"
#include "Base/Http/Request.h"
#include "Base/Text/String.h"
#include "Update/Actions/Foundation/Action.h"

class ActionHttpRequests;

// One request of a batch, owned by the batch.
struct HttpRequestRecord {
  enum State : std::int32_t {
    STATE_NEW = 0,        // added, not sent
    STATE_RUNNING = 1,    // sent
    STATE_COMPLETED = 2,  // the transfer ended and its last hook ran
    STATE_CLOSED = 3,     // outcome reported, or not sent, or timed out
  };

  // Only the body of an answer that failed is kept, for the log.
  static constexpr std::uint64_t kErrorBodyLimit = 64 * 1024;

  HttpRequestRecord(std::uint32_t id, ActionHttpRequests* owner, const zm::String& url, zm::http::INET_VERB verb);

  const std::uint32_t id;
  std::atomic<std::int32_t> state{STATE_NEW};
  ActionHttpRequests* const owner;
  std::unique_ptr<zm::http::Request> request;
  const zm::String url;
  const zm::http::INET_VERB verb;
  // Written by the request's thread before the completion, read by the
  // owner after it.
  zm::http::HttpBody errorBody{kErrorBodyLimit};
};

// The alerts' context value of a request id, and back.
void* HttpRequestContext(std::uint32_t id);
std::uint32_t HttpRequestIdOf(const void* context);

class ActionHttpRequests : public Action {
 public:
  // A request that received nothing for this long is closed.
  static constexpr std::int64_t kIdleTimeoutSeconds = 30;

  explicit ActionHttpRequests(zm::String name);
  ~ActionHttpRequests() override;

  void OnRun() override;

  // A new request; nothing is sent before the next step. Ids count from 1.
  std::uint32_t AddRequest(const wchar_t* url, zm::http::INET_VERB verb);
  // Ends the request (waiting for its thread) and forgets it. Unknown ids
  // are ignored.
  virtual void RemoveRequest(std::uint32_t id);
  // Removes the first remaining request until none is left.
  void RemoveAllRequests();
  // Bytes per second for every request created afterwards; 0 for none.
  void SetReceiveSpeedLimit(std::uint64_t bytesPerSecond) { receiveSpeedLimit_ = bytesPerSecond; }

  // Read on the owner's thread; a body is complete once the request's
  // outcome alert has been posted.
  HttpRequestRecord* FindRequest(std::uint32_t id) const;
  zm::http::Request* GetRequest(std::uint32_t id) const;
  // The body of an answer whose status was not 200 (its first
  // kErrorBodyLimit bytes); none and 0 when there was none.
  const char* GetErrorBody(std::uint32_t id) const;
  std::uint64_t GetErrorBodyLength(std::uint32_t id) const;

 protected:
  // The hooks run on the request's thread; false aborts the transfer, which
  // then ends as a transfer error.
  // The head of an answer with status 200 is in.
  virtual bool OnReceiveInfo(HttpRequestRecord& record);
  // One chunk of a body with status 200.
  virtual bool OnReceiveData(HttpRequestRecord& record, const char* data, std::size_t size);
  // The transfer has ended, whatever its outcome.
  virtual void OnRequestComplete(HttpRequestRecord& record);
  // On the owner's thread, for a transfer that ended with status 200: false
  // when what arrived is not the whole answer after all.
  virtual bool OnVerifyComplete(HttpRequestRecord& record);

  // Guards every record map of the batch and its variants: the owner adds
  // and removes records while request threads look theirs up.
  std::mutex& RecordsLock() const { return recordsLock_; }

 private:
  static int OnRequestEvent(zm::http::Request* request, void* user, const char* data, std::size_t size);
  // One record in state 1; false when it holds the batch up.
  bool pvt_PollRunning(HttpRequestRecord& record);
  void pvt_ReportOutcome(HttpRequestRecord& record);

  std::map<std::uint32_t, std::unique_ptr<HttpRequestRecord>> requests_;
  std::uint32_t nextId_ = 1;
  std::uint64_t receiveSpeedLimit_ = 0;
  mutable std::mutex recordsLock_;
};
