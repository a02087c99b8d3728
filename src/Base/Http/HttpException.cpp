/*
 * Builds the errors of a failed transfer: each factory formats a text and fills in the number that
 * applies, the libcurl code or the HTTP status, leaving the other 0.
 */
#include "Base/Http/HttpException.h"

namespace zm::http {

http_exception::http_exception(const String& message, std::int32_t curlCode, std::int32_t statusCode)
    : Exception(String(), 0, String()), message_(message), curlCode_(curlCode), statusCode_(statusCode) {}

const wchar_t* http_exception::What() const { return L"http request error"; }

String http_exception::Message() const { return message_; }

// Copies the object under its own type, so that what GetError hands out outlives the helper's
// stored error.
AlertPtr http_exception::Clone() const { return std::make_shared<http_exception>(*this); }

std::unique_ptr<http_exception> MakeStatusException(std::int32_t status) {
  return std::make_unique<http_exception>(String::Format(L"Unexpected http server response code(%d).", status), 0,
                                          status);
}

// With 400 of 1000 bytes on disk, a 206 announcing 500 ends here, since 400 + 500 is not 1000; the
// error then carries status 206.
std::unique_ptr<http_exception> MakeContentLengthException(std::int64_t full_size, std::int64_t requested_size,
                                                           std::int64_t content_length, std::int32_t status) {
  return std::make_unique<http_exception>(
      String::Format(L"Invalid content length. full_size: %f, requested_size: %f, content_len: %f",
                     static_cast<double>(full_size), static_cast<double>(requested_size),
                     static_cast<double>(content_length)),
      0, status);
}

// A status that arrived before libcurl failed is not carried along.
std::unique_ptr<http_exception> MakeCurlException(std::int32_t code, const char* text) {
  return std::make_unique<http_exception>(String::Format(L"Inner libCurl error(%d): \"%s\".", code, String(text)),
                                          code, 0);
}

}  // namespace zm::http
