/*
 * Runs a batch of HTTP requests one after another and reports through alerts how they ended. OnRun
 * walks the requests in id order, sends the first new one, watches the running one for silence and
 * reports a completed one; when nothing runs any more, the action is done. Meanwhile
 * OnRequestEvent takes the transfer's events on the request's thread and hands them to the hooks
 * that derived classes override. The two sides meet in the record's atomic state, which normally
 * goes from new through running and completed to closed. recordsLock_ guards the map, not the
 * content of its records.
 */
#include "Update/Actions/Transfer/ActionHttpRequests.h"

#include <cstdint>
#include <vector>

#include "Base/Log/Log.h"
#include "Platform/Text/Utf8.h"
#include "Update/Actions/Foundation/Alerts/HttpRequestAlerts.h"

using zm::String;
using zm::utils::WriteLog;

namespace {

// What a transfer that delivered less than its answer reads as.
constexpr std::int32_t kPartialFileCode = 18;  // CURLE_PARTIAL_FILE

// The error body for the log: one line, each CR LF pair as " | ".
String ErrorBodyLine(const char* data, std::uint64_t size) {
  // Lenient, since a truncated body may end in the middle of a character.
  const std::wstring text = zm::unicode::DecodeUtf8Lenient(data, static_cast<std::size_t>(size));
  String line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
      line += L" | ";
      ++i;
    } else {
      line += text[i];
    }
  }
  return line;
}

}  // namespace

// The id travels as the pointer's value through the alerts' context; it must never be
// dereferenced, only turned back by HttpRequestIdOf.
void* HttpRequestContext(std::uint32_t id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }

std::uint32_t HttpRequestIdOf(const void* context) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(context));
}

HttpRequestRecord::HttpRequestRecord(std::uint32_t id, ActionHttpRequests* owner, const String& url,
                                     zm::http::INET_VERB verb)
    : id(id), owner(owner), url(url), verb(verb) {}

ActionHttpRequests::ActionHttpRequests(String name) : Action(std::move(name)) {}

ActionHttpRequests::~ActionHttpRequests() { RemoveAllRequests(); }

std::uint32_t ActionHttpRequests::AddRequest(const wchar_t* url, zm::http::INET_VERB verb) {
  const std::uint32_t id = nextId_++;
  auto record = std::make_unique<HttpRequestRecord>(id, this, String(url), verb);
  record->request = std::make_unique<zm::http::Request>(static_cast<std::int32_t>(id));
  // The 64-bit limit is passed as its low and high halves: 5368709120 bytes become 1073741824 and
  // 1. A request gets the limit that is set when it is added.
  record->request->SetMaxRecvSpeed(static_cast<std::uint32_t>(receiveSpeedLimit_),
                                   static_cast<std::uint32_t>(receiveSpeedLimit_ >> 32));
  std::lock_guard<std::mutex> lock(recordsLock_);
  requests_[id] = std::move(record);
  return id;
}

void ActionHttpRequests::RemoveRequest(std::uint32_t id) {
  HttpRequestRecord* record = FindRequest(id);
  // An unknown or already removed id is ignored.
  if (!record) return;
  // Without the lock: the request's thread may need it until it has ended,
  // and its hooks may still reach the record until then.
  record->request->Close();
  // Declared before the lock, so the record is destroyed only after the lock has been released.
  std::unique_ptr<HttpRequestRecord> removed;
  std::lock_guard<std::mutex> lock(recordsLock_);
  const auto found = requests_.find(id);
  if (found == requests_.end()) return;
  removed = std::move(found->second);
  requests_.erase(found);
}

void ActionHttpRequests::RemoveAllRequests() {
  // The first id is fetched anew each round because RemoveRequest takes the lock itself. An
  // override of RemoveRequest must call the base version, or this loop would never end.
  for (;;) {
    std::uint32_t first = 0;
    {
      std::lock_guard<std::mutex> lock(recordsLock_);
      if (requests_.empty()) return;
      first = requests_.begin()->first;
    }
    RemoveRequest(first);
  }
}

// The record keeps its address while the map changes, but the pointer is good only until the
// request is removed.
HttpRequestRecord* ActionHttpRequests::FindRequest(std::uint32_t id) const {
  std::lock_guard<std::mutex> lock(recordsLock_);
  const auto found = requests_.find(id);
  return found == requests_.end() ? nullptr : found->second.get();
}

zm::http::Request* ActionHttpRequests::GetRequest(std::uint32_t id) const {
  HttpRequestRecord* record = FindRequest(id);
  return record ? record->request.get() : nullptr;
}

const char* ActionHttpRequests::GetErrorBody(std::uint32_t id) const {
  HttpRequestRecord* record = FindRequest(id);
  return record ? record->errorBody.Data() : nullptr;
}

std::uint64_t ActionHttpRequests::GetErrorBodyLength(std::uint32_t id) const {
  HttpRequestRecord* record = FindRequest(id);
  return record ? record->errorBody.Size() : 0;
}

bool ActionHttpRequests::OnReceiveInfo(HttpRequestRecord&) { return true; }

bool ActionHttpRequests::OnReceiveData(HttpRequestRecord&, const char*, std::size_t) { return true; }

void ActionHttpRequests::OnRequestComplete(HttpRequestRecord&) {}

bool ActionHttpRequests::OnVerifyComplete(HttpRequestRecord&) { return true; }

void ActionHttpRequests::OnRun() {
  // The pointers are collected first so that sending, closing and the hooks run without the lock.
  // No request may be removed during the pass, since that would leave a dangling pointer in this
  // list.
  std::vector<HttpRequestRecord*> records;
  {
    std::lock_guard<std::mutex> lock(recordsLock_);
    records.reserve(requests_.size());
    for (const auto& entry : requests_) records.push_back(entry.second.get());
  }
  bool running = false;
  for (HttpRequestRecord* record : records) {
    std::int32_t state = record->state.load();
    if (state == HttpRequestRecord::STATE_NEW) {
      // The record itself is the callback's user pointer, so it has to live until the request is
      // closed.
      if (!record->request->Send(record->url.c_str(), record->verb, &ActionHttpRequests::OnRequestEvent, record)) {
        PostAlert(http_request_send_error(HttpRequestContext(record->id), record->url.c_str(), record->verb));
        record->state.store(HttpRequestRecord::STATE_CLOSED);
        continue;
      }
      // A transfer that has already ended keeps its completion.
      std::int32_t expected = HttpRequestRecord::STATE_NEW;
      record->state.compare_exchange_strong(expected, HttpRequestRecord::STATE_RUNNING);
      // Read again because a quick transfer may have completed already; it is then reported in
      // this same pass and the next request can start.
      state = record->state.load();
    }
    if (state == HttpRequestRecord::STATE_RUNNING) {
      // At most one request of the batch is in flight.
      running = true;
      pvt_PollRunning(*record);
      break;
    }
    if (state == HttpRequestRecord::STATE_COMPLETED) pvt_ReportOutcome(*record);
  }
  // A request that has just timed out still counts as running, so the action ends at the next pass
  // at the earliest.
  if (!running) SetDone();
}

bool ActionHttpRequests::pvt_PollRunning(HttpRequestRecord& record) {
  const std::int64_t idle = record.request->GetIdleSeconds();
  if (idle < kIdleTimeoutSeconds) return false;
  // No hook runs once Close has returned.
  record.request->Close();
  PostAlert(http_request_timeout(HttpRequestContext(record.id), record.url.c_str(), record.verb));
  // Stored after Close, so a completion that slipped in before it is overwritten and the request
  // is not reported a second time.
  record.state.store(HttpRequestRecord::STATE_CLOSED);
  return true;
}

void ActionHttpRequests::pvt_ReportOutcome(HttpRequestRecord& record) {
  zm::http::Request& request = *record.request;
  std::int32_t code = request.GetCurlCode();
  const std::int32_t status = request.GetResponseCode();
  String errorText = request.GetErrorText();
  // An answer without a status is no answer, even when the transfer says
  // nothing went wrong.
  bool ok = code == 0 && status == 200;
  // Lets a derived class reject an answer that looks successful, such as a file that is still too
  // short; it is then reported as a partial transfer.
  if (ok && !OnVerifyComplete(record)) {
    ok = false;
    code = kPartialFileCode;
    errorText = L"Transferred a partial file";
  }
  if (ok) {
    String address;
    std::int64_t duration = 0;
    std::uint64_t received = 0;
    request.GetTransferInfo(address, duration, received);
    PostAlert(http_request_complete_alert(HttpRequestContext(record.id), record.url.c_str(), record.verb,
                                          address.c_str(), duration, received));
  } else {
    PostAlert(http_request_error(HttpRequestContext(record.id), record.url.c_str(), record.verb, code,
                                 errorText.c_str(), status));
    if (record.errorBody.Data() && record.errorBody.Size() != 0)
      WriteLog(zm::utils::LOG_WARNING, ErrorBodyLine(record.errorBody.Data(), record.errorBody.Size()));
  }
  // Closed requests are skipped by later passes, which keeps the outcome alert from being
  // repeated.
  record.state.store(HttpRequestRecord::STATE_CLOSED);
}

// Returning 1 lets the transfer go on and 0 aborts it. The hooks called from here run on the
// request's thread, apart from OnRun.
int ActionHttpRequests::OnRequestEvent(zm::http::Request* request, void* user, const char* data, std::size_t size) {
  auto* record = static_cast<HttpRequestRecord*>(user);
  ActionHttpRequests& owner = *record->owner;
  switch (request->GetState()) {
    case zm::http::REQUEST_STATE_INFO: {
      const std::int32_t status = request->GetResponseCode();
      WriteLog(zm::utils::LOG_INFO,
               String::Format(L"http request(id = %u): response info: status=%u, error=%u, content_len=%.0f",
                              record->id, static_cast<std::uint32_t>(status),
                              static_cast<std::uint32_t>(request->GetCurlCode()),
                              static_cast<double>(request->GetContentLength())));
      if (status == 200) return owner.OnReceiveInfo(*record) ? 1 : 0;
      // The body of any other status is collected for the log and never reaches the receive hooks.
      record->errorBody.Begin(request->GetContentLength());
      return 1;
    }
    case zm::http::REQUEST_STATE_DATA:
      // An empty chunk goes to the hook whatever the status, so an override has to accept size 0.
      if (request->GetResponseCode() == 200 || size == 0) return owner.OnReceiveData(*record, data, size) ? 1 : 0;
      // Only the head of a long error page is kept; the rest is drained.
      record->errorBody.AppendTruncated(data, size);
      return 1;
    case zm::http::REQUEST_STATE_DONE:
      // The hook must finish before the state changes: once the state reads completed, OnRun may
      // verify and report the request from its own thread.
      owner.OnRequestComplete(*record);
      record->state.store(HttpRequestRecord::STATE_COMPLETED);
      return 1;
    default:
      return 1;
  }
}
