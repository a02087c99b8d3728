#pragma once
// zm::String: the text type of every own interface. A std::wstring whose
// elements are UTF-16 code units (surrogate pairs take two elements).

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "Base/Text/FormatArg.h"

namespace zm {

class String : public std::wstring {
 public:
  using std::wstring::wstring;
  using std::wstring::operator=;

  String() = default;
  // A null pointer gives the empty text.
  String(const wchar_t* text);
  // Narrow system text in the ANSI code page (UTF-8 here); malformed bytes
  // become U+FFFD. A null pointer gives the empty text.
  explicit String(const char* ansi);
  String(const std::wstring& text) : std::wstring(text) {}
  String(std::wstring&& text) noexcept : std::wstring(std::move(text)) {}
  String(const String&) = default;
  String(String&&) noexcept = default;
  String& operator=(const String&) = default;
  String& operator=(String&&) noexcept = default;

  // Replaces the text with a wide C string, which must not be null.
  String& Assign(const wchar_t* text);

  // Case mapping per code unit over the whole length.
  String& ToLower();
  String& ToUpper();

  // A text made only of set characters is kept by TrimLeft but emptied by
  // TrimRight; callers rely on this asymmetry.
  String& TrimLeft(const wchar_t* set);
  String& TrimRight(const wchar_t* set);
  String& Trim(const wchar_t* set);

  // The text becomes the formatted result; empty when the format is bad.
  String& FormatV(const wchar_t* format, const format::Args& args);

  template <typename... Values>
  static String Format(const wchar_t* format, const Values&... values) {
    const format::Arg list[] = {format::Arg(values)..., format::Arg()};
    String result;
    result.FormatV(format, format::Args{list, sizeof...(Values)});
    return result;
  }

  bool EndsWith(const std::wstring& tail) const {
    return size() >= tail.size() && compare(size() - tail.size(), tail.size(), tail) == 0;
  }

  String substr(size_type position = 0, size_type count = npos) const {
    return String(std::wstring::substr(position, count));
  }

  // UTF-8 of the text up to its first NUL.
  std::string ToUtf8() const;

  // The next token after position; runs of separators give no empty tokens.
  // Returns the empty text (position unchanged) once position reaches the end.
  String Tokenize(const wchar_t* separators, std::size_t& position) const;
};

// Concatenation keeps the type.
inline String operator+(const String& left, const String& right) {
  String result(left);
  result.append(right);
  return result;
}
inline String operator+(const String& left, const wchar_t* right) {
  String result(left);
  result.append(right);
  return result;
}
inline String operator+(const wchar_t* left, const String& right) {
  String result(left);
  result.append(right);
  return result;
}
inline String operator+(const String& left, wchar_t right) {
  String result(left);
  result.push_back(right);
  return result;
}

namespace utils {

// The texts of a container joined by the separator.
template <typename Container>
String JoinTexts(const Container& texts, const wchar_t* separator) {
  String joined;
  for (const auto& text : texts) {
    if (!joined.empty()) joined += separator;
    joined += text;
  }
  return joined;
}

}  // namespace utils

}  // namespace zm

template <>
struct std::hash<zm::String> : std::hash<std::wstring> {};
