#pragma once
// What one libcurl transfer sends: URL, body mode, extra header lines and
// limits. Narrow texts are sent exactly as given (callers pass UTF-8).

#include <cstdint>
#include <string>
#include <vector>

namespace zm::http {

enum HTTP_REQUEST_MODE : std::int32_t {
  // A non-empty body is posted as a form; an empty body makes a GET.
  HTTP_REQUEST_POST = 0,
  // The body is pulled from the callback target and sent chunked.
  HTTP_REQUEST_UPLOAD = 1,
  // A plain GET; the body is ignored.
  HTTP_REQUEST_GET = 2,
};

struct http_request_info {
  std::string url;
  HTTP_REQUEST_MODE mode = HTTP_REQUEST_POST;
  // Whole header lines ("Name: value"), sent after the fixed ones.
  std::vector<std::string> headers;
  std::string body;
  bool head_only = false;
  // Bytes per second; 0 means no cap.
  std::uint64_t max_recv_speed = 0;
  // Seconds for the whole transfer; 0 means none.
  std::int32_t timeout = 0;

  void SetUrl(const char* value) { url = value ? value : ""; }
  void SetMode(HTTP_REQUEST_MODE value) { mode = value; }
  void SetBody(const char* value) { body = value ? value : ""; }
  void SetTimeout(std::int32_t seconds) { timeout = seconds; }
  void SetMaxRecvSpeed(std::uint32_t low, std::uint32_t high) {
    max_recv_speed = (static_cast<std::uint64_t>(high) << 32) | low;
  }
  void AddHeader(const char* line) { headers.emplace_back(line ? line : ""); }
};

}  // namespace zm::http
