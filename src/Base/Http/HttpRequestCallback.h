#pragma once
// How a transfer reports to its owner. Every operation receives the transfer
// and the user pointer given to curl_http_request::Perform.

#include <cstddef>

namespace zm::http {

class curl_http_request;

class http_request_callback {
 public:
  // True aborts the transfer.
  virtual bool IsStopRequested(curl_http_request& /*request*/, void* /*user*/) { return false; }
  // Fills at most size bytes of the upload; writing 0 bytes ends it. False aborts.
  virtual bool OnSendData(curl_http_request& /*request*/, void* /*user*/, char* /*buffer*/, std::size_t /*size*/,
                          std::size_t& written) {
    written = 0;
    return true;
  }
  // The answer's head is in. False aborts.
  virtual bool OnReceiveInfo(curl_http_request& /*request*/, void* /*user*/) { return true; }
  // One block of the body. False aborts.
  virtual bool OnReceiveData(curl_http_request& /*request*/, void* /*user*/, const char* /*data*/,
                             std::size_t /*size*/) {
    return true;
  }

 protected:
  // Targets are never deleted through this interface.
  ~http_request_callback() = default;
};

}  // namespace zm::http
