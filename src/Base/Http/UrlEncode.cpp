/*
 * Turns a parameter map into query text: BuildQuery encodes both sides of each pair, so a bare "="
 * or "&" in the result is a separator and not data.
 */
#include "Base/Http/UrlEncode.h"

#include <cstring>
#include <string>

namespace zm::http {

String UrlEncode(const String& text) {
  static const char kDigits[] = "0123456789abcdef";
  const std::string utf8 = text.ToUtf8();
  std::wstring encoded;
  encoded.reserve(utf8.size() * 3);
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Zero is excluded first because strchr would find it as the terminator of its list.
    const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte != 0 && std::strchr("~!*()'", byte) != nullptr);
    if (plain) {
      encoded += static_cast<wchar_t>(byte);
    } else {
      encoded += L'%';
      // High half first: the letter é, bytes C3 A9, becomes "%c3%a9".
      encoded += static_cast<wchar_t>(kDigits[byte >> 4]);
      encoded += static_cast<wchar_t>(kDigits[byte & 0xF]);
    }
  }
  return String(std::move(encoded));
}

String BuildQuery(const std::map<String, String>& parameters) {
  String query;
  for (const auto& [name, value] : parameters) {
    if (!query.empty()) query += L'&';
    query += UrlEncode(name) + L"=" + UrlEncode(value);
  }
  return query;
}

}  // namespace zm::http
