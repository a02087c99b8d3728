/*
 * Escapes a name byte by byte; "%" is escaped too, as %25, which keeps different names different.
 */
#include "Platform/Files/FileSafeName.h"

namespace zm::platform {

std::string FileSafeName(const std::string& utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string safe;
  for (const char c : utf8) {
    // Unsigned, so bytes from 0x80 up give valid kHex indexes: 0xC3 becomes "%C3".
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || byte == '_' || byte == '-' || byte == '.';
    if (keep) {
      safe += c;
    } else {
      safe += '%';
      safe += kHex[byte >> 4];
      safe += kHex[byte & 0xF];
    }
  }
  return safe;
}

}  // namespace zm::platform
