/*
 * Converts between UTF-8 bytes and UTF-16 units held one per wchar_t. Both decoders gather a code
 * point from its lead and continuation bytes and hand it to AppendUtf16; they differ in how they
 * treat malformed input. The encoder joins surrogate pairs first and then writes one to four bytes
 * through AppendUtf8.
 */
#include "Platform/Text/Utf8.h"

namespace zm::unicode {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(char32_t cp, std::wstring& out) {
  if (cp <= 0xFFFF) {
    out += static_cast<wchar_t>(cp);
  } else {
    // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten,
    // 0x200, give DE00.
    out += static_cast<wchar_t>(((cp - 0x10000) >> 10) + 0xD800);
    out += static_cast<wchar_t>(((cp - 0x10000) & 0x3FF) | 0xDC00);
  }
}

bool IsSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// On false, out holds the text decoded before the malformed sequence, so callers must go by the
// result.
bool DecodeUtf8Strict(const char* bytes, std::size_t length, std::wstring& out) {
  out.clear();
  out.reserve(length);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
  while (i < length) {
    const unsigned char lead = p[i++];
    char32_t value;
    int continuation;
    if (lead <= 0x7F) {
      value = lead;
      continuation = 0;
    } else if (lead <= 0xBF) {
      return false;
    } else if (lead <= 0xDF) {
      value = lead & 0x1F;
      continuation = 1;
    } else if (lead <= 0xEF) {
      value = lead & 0x0F;
      continuation = 2;
    } else if (lead <= 0xF7) {
      value = lead & 0x07;
      continuation = 3;
    } else {
      return false;
    }
    for (int k = 0; k < continuation; ++k) {
      if (i >= length) return false;
      const unsigned char byte = p[i++];
      if (byte < 0x80 || byte > 0xBF) return false;
      value = (value << 6) | (byte & 0x3F);
    }
    // The lead byte test lets F5 to F7 through, and F4 can also lead past the last code point;
    // both are caught here.
    if (IsSurrogate(value) || value > 0x10FFFF) return false;
    AppendUtf16(value, out);
  }
  return true;
}

std::wstring DecodeUtf8Lenient(const char* bytes, std::size_t length) {
  std::wstring out;
  out.reserve(length);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
  while (i < length) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      out += static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    int continuation;
    char32_t value;
    char32_t minimum;
    // C0 and C1 could start only overlong forms, so they are no lead bytes here. The remaining
    // overlong forms fall below minimum.
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
      out += static_cast<wchar_t>(kReplacement);
      ++i;
      continue;
    }
    // The longest valid-looking prefix is replaced as one unit, as the
    // system conversion does for a truncated sequence.
    std::size_t j = i + 1;
    int taken = 0;
    while (taken < continuation && j < length && (p[j] & 0xC0) == 0x80) {
      value = (value << 6) | (p[j] & 0x3F);
      ++j;
      ++taken;
    }
    if (taken < continuation || value < minimum || IsSurrogate(value) || value > 0x10FFFF) {
      out += static_cast<wchar_t>(kReplacement);
      // A truncated sequence is skipped whole: E2 82 41 gives one U+FFFD and then "A". A complete
      // but invalid one moves on by a single byte, and its continuation bytes are then replaced
      // one by one: ED A0 80 gives three U+FFFD.
      i = taken < continuation ? j : i + 1;
      continue;
    }
    AppendUtf16(value, out);
    i = j;
  }
  return out;
}

std::string EncodeUtf8(const wchar_t* units, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length && units[i] != 0; ++i) {
    const auto unit = static_cast<char32_t>(units[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
      const auto low = static_cast<char32_t>(units[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Reverses AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
        AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
        ++i;
        continue;
      }
    }
    // A wider unit than UTF-16 allows is a code point put there by a wide
    // literal of this platform; keep it when it is one.
    AppendUtf8(IsSurrogate(unit) || unit > 0x10FFFF ? kReplacement : unit, out);
  }
  return out;
}

std::string EncodeUtf16Le(const std::wstring& units) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (const wchar_t unit : units) {
    // Low byte first: U+20AC becomes AC 20. Bits above the lowest 16 are dropped.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  return bytes;
}

}  // namespace zm::unicode
