#pragma once
// What a file download did: bytes written, expected size, timing in tick
// seconds and the peer.

#include <cstdint>
#include <string>

namespace zm::http {

struct http_response_info {
  // Body bytes this transfer wrote to the file.
  std::int64_t received = 0;
  // The expected size, copied in when the transfer ends.
  std::int64_t total = 0;
  std::int64_t start_time = 0;
  // Equal to start_time until the transfer ends.
  std::int64_t end_time = 0;
  std::string remote_address;
  std::int32_t remote_port = 0;

  // The address stays: the next answer replaces it.
  void Reset() {
    received = total = start_time = end_time = 0;
    remote_port = 0;
  }
};

}  // namespace zm::http
