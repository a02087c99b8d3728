#pragma once
// A wide text in a fixed buffer, built without allocating: for the few texts
// made inside signal handlers. Overflow is cut off silently.

#include <cstddef>
#include <cstdint>

namespace zm::utils {

template <std::size_t Capacity>
class FixedText {
 public:
  FixedText& Append(const wchar_t* text) {
    if (text) {
      while (*text) AppendChar(*text++);
    }
    return *this;
  }
  FixedText& Append(const wchar_t* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) AppendChar(text[i]);
    return *this;
  }
  FixedText& AppendChar(wchar_t unit) {
    if (length_ + 1 < Capacity) {
      buffer_[length_++] = unit;
      buffer_[length_] = 0;
    }
    return *this;
  }
  FixedText& AppendDecimal(std::uint64_t value, int minDigits = 1) {
    wchar_t digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
      value /= 10;
    } while (value != 0 && count < 24);
    for (int i = count; i < minDigits; ++i) AppendChar(L'0');
    while (count > 0) AppendChar(digits[--count]);
    return *this;
  }
  // Upper-case hexadecimal, zero-padded to the given width.
  FixedText& AppendHex(std::uint64_t value, int digits) {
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
