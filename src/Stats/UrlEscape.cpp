/*
 * Percent-encodes text byte by byte in two styles, one left to libcurl and one written out here.
 * Neither knows about characters, so a multi-byte UTF-8 character becomes several escapes.
 */
#include "Stats/UrlEscape.h"

#include <curl/curl.h>

#include <cstring>

namespace stats {

std::string UrlEscape(const std::string& text) {
  // libcurl ignores the handle here, so no transfer handle is made for it.
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (!escaped) return std::string();
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

std::string EscapeLowerHex(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string result;
  result.reserve(text.size() * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool letterOrDigit = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
    // strchr also finds the terminating zero of its string, so byte 0 is excluded first and gets
    // escaped.
    if (letterOrDigit || (byte != 0 && std::strchr("-_!.~*()", byte) != nullptr)) {
      result.push_back(c);
    } else {
      result.push_back('%');
      // The high half comes first: ':' is 0x3A and becomes "%3a".
      result.push_back(kDigits[byte >> 4]);
      result.push_back(kDigits[byte & 0xF]);
    }
  }
  return result;
}

}  // namespace stats
