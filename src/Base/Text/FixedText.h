/*
 * Builds a wide text in a member buffer through append calls that can be chained. They all end in
 * AppendChar, the one place that checks the space and writes the terminator, so the buffer is a
 * valid C string after each character.
 */
#pragma once
// A wide text in a fixed buffer, built without allocating: for the few texts
// made inside signal handlers. Overflow is cut off silently.

#include <cstddef>
#include <cstdint>

namespace zm::utils {

// Capacity includes the terminator, so the text holds at most Capacity - 1 units.
template <std::size_t Capacity>
class FixedText {
 public:
  FixedText& Append(const wchar_t* text) {
    if (text) {
      while (*text) AppendChar(*text++);
    }
    return *this;
  }
  // Copies exactly length units and does not stop at a NUL; text must be readable for that length.
  FixedText& Append(const wchar_t* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) AppendChar(text[i]);
    return *this;
  }
  FixedText& AppendChar(wchar_t unit) {
    // One unit stays reserved for the terminator: with Capacity 4 the third character goes to
    // index 2 and its 0 to index 3, and a fourth is dropped.
    if (length_ + 1 < Capacity) {
      buffer_[length_++] = unit;
      buffer_[length_] = 0;
    }
    return *this;
  }
  FixedText& AppendDecimal(std::uint64_t value, int minDigits = 1) {
    // The largest 64-bit value has 20 decimal digits, so 24 places are enough.
    wchar_t digits[24];
    int count = 0;
    // Runs at least once so that 0 prints a digit. Digits arrive lowest first and are written out
    // backwards after the zeros: 7 with minDigits 2 gives 07.
    do {
      digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
      value /= 10;
    } while (value != 0 && count < 24);
    for (int i = count; i < minDigits; ++i) AppendChar(L'0');
    while (count > 0) AppendChar(digits[--count]);
    return *this;
  }
  // UTF-8 bytes as UTF-16 units; malformed bytes become U+FFFD.
  FixedText& AppendUtf8(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
      std::uint32_t value = *p;
      // The lead byte tells how many continuation bytes follow; -1 marks a stray continuation byte
      // or a value from 0xF8 up.
      int extra = value < 0x80 ? 0 : (value & 0xE0) == 0xC0 ? 1 : (value & 0xF0) == 0xE0 ? 2 : (value & 0xF8) == 0xF0 ? 3 : -1;
      ++p;
      if (extra < 0) {
        AppendChar(0xFFFD);
        continue;
      }
      value &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
      bool valid = true;
      for (int i = 0; i < extra; ++i, ++p) {
        // The offending byte is not consumed and is decoded next as a character of its own. The
        // final NUL fails this test too, so a cut-off sequence cannot run past the end.
        if ((*p & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        value = (value << 6) | (*p & 0x3F);
      }
      if (!valid || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        AppendChar(0xFFFD);
      } else if (value > 0xFFFF) {
        // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which gives
        // D83D and DE00.
        AppendChar(static_cast<wchar_t>(((value - 0x10000) >> 10) + 0xD800));
        AppendChar(static_cast<wchar_t>(((value - 0x10000) & 0x3FF) | 0xDC00));
      } else {
        AppendChar(static_cast<wchar_t>(value));
      }
    }
    return *this;
  }
  // Upper-case hexadecimal, zero-padded to the given width.
  FixedText& AppendHex(std::uint64_t value, int digits) {
    // Starts at the highest wanted digit and drops what lies above: 0x12345 with 4 digits gives
    // 2345. At most 16 digits fit the 64-bit shift.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
      AppendChar(L"0123456789ABCDEF"[(value >> shift) & 0xF]);
    }
    return *this;
  }

  const wchar_t* c_str() const { return buffer_; }
  std::size_t size() const { return length_; }

 private:
  wchar_t buffer_[Capacity] = {0};
  std::size_t length_ = 0;
};

}  // namespace zm::utils
