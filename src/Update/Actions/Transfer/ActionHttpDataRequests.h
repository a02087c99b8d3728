#pragma once
// An HTTP batch that keeps the body of each successful answer in memory for
// the owner to read by request id once the request's outcome alert is out.
// A HEAD request keeps the answer's head lines as its body.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "Update/Actions/Transfer/ActionHttpRequests.h"

struct HttpBodyRecord {
  HttpBodyRecord(std::uint32_t id, std::uint64_t limit) : id(id), body(limit) {}

  const std::uint32_t id;
  zm::http::HttpBody body;
};

class ActionHttpDataRequests : public ActionHttpRequests {
 public:
  // A body that grows beyond this aborts its transfer.
  static constexpr std::uint64_t kDefaultBodyLimit = 256ull * 1024 * 1024;

  explicit ActionHttpDataRequests(zm::String name);
  ~ActionHttpDataRequests() override;

  // A request with an empty body of its own.
  std::uint32_t PrepareRequest(const wchar_t* url, zm::http::INET_VERB verb);
  void RemoveRequest(std::uint32_t id) override;
  // For requests prepared afterwards.
  void SetBodyLimit(std::uint64_t bytes) { bodyLimit_ = bytes; }

  // None and 0 for an unknown id or an empty body.
  const char* GetData(std::uint32_t id) const;
  std::uint64_t GetDataLength(std::uint32_t id) const;

 protected:
  bool OnReceiveInfo(HttpRequestRecord& record) override;
  bool OnReceiveData(HttpRequestRecord& record, const char* data, std::size_t size) override;

 private:
  HttpBodyRecord* pvt_FindBody(std::uint32_t id) const;

  std::map<std::uint32_t, std::unique_ptr<HttpBodyRecord>> bodies_;
  std::uint64_t bodyLimit_ = kDefaultBodyLimit;
};
