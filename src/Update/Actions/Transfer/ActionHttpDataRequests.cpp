/*
 * Collects the bodies of successful answers in memory, one record per request id. The base class
 * drives the transfers and calls the receive hooks on the request's thread, which fill the body
 * that the owner later reads through GetData and GetDataLength.
 */
#include "Update/Actions/Transfer/ActionHttpDataRequests.h"

#include "Base/Log/Log.h"

using zm::String;

ActionHttpDataRequests::ActionHttpDataRequests(String name) : ActionHttpRequests(std::move(name)) {}

// The requests end before the bodies their threads write go.
ActionHttpDataRequests::~ActionHttpDataRequests() { RemoveAllRequests(); }

std::uint32_t ActionHttpDataRequests::PrepareRequest(const wchar_t* url, zm::http::INET_VERB verb) {
  const std::uint32_t id = AddRequest(url, verb);
  // The limit is fixed here, so a later SetBodyLimit does not reach this request.
  auto body = std::make_unique<HttpBodyRecord>(id, bodyLimit_);
  std::lock_guard<std::mutex> lock(RecordsLock());
  bodies_[id] = std::move(body);
  return id;
}

void ActionHttpDataRequests::RemoveRequest(std::uint32_t id) {
  // The base closes the request first; until then its thread may still append to the body.
  ActionHttpRequests::RemoveRequest(id);
  std::lock_guard<std::mutex> lock(RecordsLock());
  bodies_.erase(id);
}

// The pointer outlives the lock because the map holds the record by unique_ptr; it is good until
// RemoveRequest erases the id.
HttpBodyRecord* ActionHttpDataRequests::pvt_FindBody(std::uint32_t id) const {
  std::lock_guard<std::mutex> lock(RecordsLock());
  const auto found = bodies_.find(id);
  return found == bodies_.end() ? nullptr : found->second.get();
}

const char* ActionHttpDataRequests::GetData(std::uint32_t id) const {
  const HttpBodyRecord* record = pvt_FindBody(id);
  return record ? record->body.Data() : nullptr;
}

std::uint64_t ActionHttpDataRequests::GetDataLength(std::uint32_t id) const {
  const HttpBodyRecord* record = pvt_FindBody(id);
  return record ? record->body.Size() : 0;
}

bool ActionHttpDataRequests::OnReceiveInfo(HttpRequestRecord& record) {
  HttpBodyRecord* body = pvt_FindBody(record.id);
  if (!body) return false;
  body->body.Begin(record.request->GetContentLength());
  return true;
}

bool ActionHttpDataRequests::OnReceiveData(HttpRequestRecord& record, const char* data, std::size_t size) {
  if (size == 0) return true;
  HttpBodyRecord* body = pvt_FindBody(record.id);
  if (!body) return false;
  // A refused append returns false, which aborts the transfer.
  if (body->body.Append(data, size)) return true;
  zm::utils::WriteLog(zm::utils::LOG_ERROR, String::Format(L"http request(id = %u): body exceeds %I64u bytes",
                                                           record.id, body->body.Limit()));
  return false;
}
