#pragma once
// A request whose answer body is collected in memory, whatever its status.
// The body has a limit of the owner's choosing: a transfer whose body
// passes it ends failed, whatever length the answer announced, so that no
// server can make the process take more memory than that.

#include <cstddef>
#include <cstdint>

#include "Base/Http/HttpBody.h"
#include "Base/Http/HttpRequestHelper.h"
#include "Base/Http/ReceiveBuffer.h"

namespace zm::http {

class http_request_data_helper : public http_request_helper {
 public:
  explicit http_request_data_helper(std::uint64_t bodyLimit);
  ~http_request_data_helper() override;

  // url is UTF-8. In mode HTTP_REQUEST_POST a query is cut from the URL and
  // posted as the form body. False when a transfer still runs.
  bool Start(const char* url, HTTP_REQUEST_MODE mode, std::int32_t timeout);

  // With no buffer or size 0: the bytes received so far. Otherwise copies
  // what lies from offset on, at most size bytes, and returns the count.
  std::size_t GetData(void* buffer, std::size_t size, std::size_t offset);
  // Hands the whole body over without copying it; the helper keeps none.
  // Meant to be called after IsFinished.
  ReceiveBuffer TakeData();

 protected:
  bool onReceiveInfo() override;
  bool onReceiveData(const char* data, std::size_t size) override;

 private:
  HttpBody body_;
};

}  // namespace zm::http
