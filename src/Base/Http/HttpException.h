#pragma once
// A failed HTTP transfer: a libcurl failure, an unexpected status or an
// answer of the wrong length. Owners read the two numbers for statistics.

#include <cstdint>
#include <memory>

#include "Base/Errors/Exception.h"
#include "Base/Text/String.h"

namespace zm::http {

class http_exception : public Exception {
 public:
  http_exception(const String& message, std::int32_t curlCode, std::int32_t statusCode);

  const wchar_t* What() const override;
  String Message() const override;
  AlertPtr Clone() const override;

  // libcurl's result code; 0 unless libcurl failed.
  std::int32_t GetCurlCode() const { return curlCode_; }
  // The HTTP status of the refused answer; 0 for a libcurl failure.
  std::int32_t GetStatusCode() const { return statusCode_; }

 private:
  String message_;
  std::int32_t curlCode_;
  std::int32_t statusCode_;
};

std::unique_ptr<http_exception> MakeStatusException(std::int32_t status);
// full_size: what the whole file must measure; requested_size: what is on
// disk already (the start of the range); content_length: what the server
// announced.
std::unique_ptr<http_exception> MakeContentLengthException(std::int64_t full_size, std::int64_t requested_size,
                                                           std::int64_t content_length, std::int32_t status);
std::unique_ptr<http_exception> MakeCurlException(std::int32_t code, const char* text);

}  // namespace zm::http
