/*
 * Converts the library's wide text to a String of UTF-16 units, one code point at a time; null
 * gives an empty string.
 */
#include "Engines/Archive/detail/LibraryText.h"

#include <cstdint>

namespace zm::archive::detail {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

}  // namespace

String FromLibraryText(const wchar_t* text) {
  String out;
  if (!text) return out;
  for (; *text; ++text) {
    const auto point = static_cast<std::uint32_t>(*text);
    if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      out.push_back(kReplacement);
    } else if (point > 0xFFFF) {
      // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
      const std::uint32_t value = point - 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (value >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (value & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(point));
    }
  }
  return out;
}

}  // namespace zm::archive::detail
