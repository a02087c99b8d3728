/*
 * Looks for characters that XML 1.0 forbids, either as raw UTF-8 bytes or as numeric character
 * references. The byte scan finds forbidden multi-byte characters by their byte patterns, without
 * decoding; the reference scan computes each code and puts it to IsXmlCharacter.
 */
#include "Base/Xml/XmlCharacters.h"

#include <cstring>

namespace zm::xml {
namespace {

int DigitValue(char c, int base) {
  // Starting at base makes an unmatched character fail the final test: in base 10, '9' gives 9 and
  // 'a' gives -1.
  int value = base;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (base == 16 && c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (base == 16 && c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

}  // namespace

bool IsXmlCharacter(std::uint32_t code) {
  if (code < 0x20) return code == 0x9 || code == 0xA || code == 0xD;
  if (code <= 0xD7FF) return true;
  if (code < 0xE000) return false;
  if (code <= 0xFFFD) return true;
  return code >= 0x10000 && code <= 0x10FFFF;
}

bool HasOnlyXmlCharacters(const char* utf8, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char byte = bytes[i];
    // Below 0x80 a byte is its own character; lead and trail bytes of
    // longer sequences never are.
    if (byte < 0x20 && !IsXmlCharacter(byte)) return false;
    if (byte == 0xED && i + 1 < size && bytes[i + 1] >= 0xA0) return false;  // a surrogate
    // U+FFFE and U+FFFF are encoded as EF BF BE and EF BF BF.
    if (byte == 0xEF && i + 2 < size && bytes[i + 1] == 0xBF && bytes[i + 2] >= 0xBE) return false;
  }
  return true;
}

bool ReferencesOnlyXmlCharacters(const char* text) {
  for (const char* at = std::strstr(text, "&#"); at; at = std::strstr(at + 2, "&#")) {
    const char* digits = at + 2;
    int base = 10;
    if (*digits == 'x') {
      base = 16;
      ++digits;
    }
    std::uint64_t code = 0;
    const char* end = digits;
    // The code stops growing once past 0x10FFFF, so a long run of digits can't overflow it.
    // "&#x41;" gives 4, then 4 * 16 + 1 = 65.
    for (int digit; (digit = DigitValue(*end, base)) >= 0; ++end) {
      // Any value past Unicode is as forbidden as the next one.
      if (code <= 0x10FFFF) code = code * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    if (end == digits || *end != ';') continue;
    if (!IsXmlCharacter(code > 0x10FFFF ? 0x110000u : static_cast<std::uint32_t>(code))) return false;
  }
  return true;
}

}  // namespace zm::xml
