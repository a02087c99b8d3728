/*
 * Builds, trims, formats and splits wide text on top of std::wstring. The changing methods return
 * the same object so that calls can be chained; case mapping, formatting and UTF-8 coding are left
 * to helpers. Tokenize keeps its progress in the caller's position, which starts at 0 for a full
 * scan.
 */
#include "Base/Text/String.h"

#include <cstring>

#include "Base/Text/Format.h"
#include "Platform/Text/CaseMapping.h"
#include "Platform/Text/Utf8.h"

namespace zm {

String::String(const wchar_t* text) {
  if (text) std::wstring::assign(text);
}

String::String(const char* ansi) {
  if (ansi && *ansi) std::wstring::operator=(unicode::DecodeUtf8Lenient(ansi, std::strlen(ansi)));
}

String& String::Assign(const wchar_t* text) {
  std::wstring::assign(text);
  return *this;
}

String& String::ToLower() {
  unicode::LowerUnits(*this);
  return *this;
}

String& String::ToUpper() {
  unicode::UpperUnits(*this);
  return *this;
}

String& String::TrimLeft(const wchar_t* set) {
  if (empty() || !set) return *this;
  const size_type first = find_first_not_of(set);
  if (first != npos && first != 0) erase(0, first);
  return *this;
}

String& String::TrimRight(const wchar_t* set) {
  if (empty() || !set) return *this;
  const size_type last = find_last_not_of(set);
  // For "ab  " and a blank as the set, last is 1 and erase(2) drops both blanks.
  erase(last == npos ? 0 : last + 1);
  return *this;
}

String& String::Trim(const wchar_t* set) {
  TrimLeft(set);
  return TrimRight(set);
}

String& String::FormatV(const wchar_t* format, const format::Args& args) {
  format::FormatWide(format, args, *this);
  return *this;
}

std::string String::ToUtf8() const { return unicode::EncodeUtf8(data(), size()); }

String String::Tokenize(const wchar_t* separators, std::size_t& position) const {
  while (position < size()) {
    const size_type separator = find_first_of(separators ? separators : L"", position);
    if (separator == position) {
      ++position;
      continue;
    }
    // "a,,b" split at "," gives "a" with position 2, then steps over the second comma and gives
    // "b" with position 4.
    String token = substr(position, separator == npos ? npos : separator - position);
    position = separator == npos ? size() : separator + 1;
    return token;
  }
  return String();
}

}  // namespace zm
