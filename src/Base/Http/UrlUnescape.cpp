#include "Base/Http/UrlUnescape.h"

#include <cstddef>

namespace zm::http {
namespace {

// The page's fields are short; anything this long is not a field of ours.
constexpr std::size_t kMaxDecodedBytes = 2047;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool UrlUnescapeToString(const std::string& escaped, String& out) {
  std::string decoded;
  decoded.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '%' && i + 2 < escaped.size()) {
      const int high = HexValue(escaped[i + 1]);
      const int low = HexValue(escaped[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    decoded += escaped[i];
  }
  if (decoded.size() > kMaxDecodedBytes) return false;
  // String reads narrow text as UTF-8 up to its first zero byte.
  out = String(decoded.c_str());
  return true;
}

}  // namespace zm::http
