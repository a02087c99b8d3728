/*
 * Implements a wide string on top of std::wstring whose elements are treated as UTF-16 units. Case
 * mapping goes unit by unit through one private locale, so setlocale calls elsewhere do not change
 * it. The modifying methods edit in place and return the object itself for chaining, while ToUtf8
 * and Tokenize leave it untouched. Conversion and formatting are handed to the unicode and format
 * helpers.
 */
#include "Base/String.h"

#include <clocale>
#include <cstring>
#include <cwctype>
#include <locale.h>

#include "Base/Format.h"
#include "Base/Utf8.h"

namespace zm {
namespace {

// One UTF-8 character-type locale for the whole process, independent of
// whatever the program sets globally.
locale_t CaseLocale() {
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // Without C.UTF-8 on the system, the plain C locale still maps the ASCII letters.
    return made ? made : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

bool IsSurrogateUnit(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

template <typename Map>
void MapUnits(std::wstring& text, Map map) {
  const locale_t locale = CaseLocale();
  for (wchar_t& unit : text) {
    // Half of a surrogate pair has no case of its own, so characters beyond 0xFFFF keep theirs.
    if (IsSurrogateUnit(unit)) continue;
    const auto mapped = static_cast<wchar_t>(map(static_cast<wint_t>(unit), locale));
    // A mapping outside the 16-bit range cannot be held in one unit.
    if (mapped >= 0 && mapped <= 0xFFFF && !IsSurrogateUnit(mapped)) unit = mapped;
  }
}

}  // namespace

String::String(const wchar_t* text) {
  // Null gives the empty string; std::wstring itself requires a valid pointer.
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
  MapUnits(*this, [](wint_t c, locale_t l) { return towlower_l(c, l); });
  return *this;
}

String& String::ToUpper() {
  MapUnits(*this, [](wint_t c, locale_t l) { return towupper_l(c, l); });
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
  // When every character is in the set, last is npos and the whole text goes. Otherwise "ab  "
  // trimmed of blanks has last 1 and is erased from 2 on.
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
    // Leading and repeated separators are stepped over one at a time, so no empty token comes out
    // between them.
    if (separator == position) {
      ++position;
      continue;
    }
    String token = substr(position, separator == npos ? npos : separator - position);
    // Continues behind the separator that ended the token, or at the end. For "a;;b" split at ";"
    // the first call gives a and leaves 2, the second gives b and leaves 4.
    position = separator == npos ? size() : separator + 1;
    return token;
  }
  // Tokens are never empty, so an empty result means that none is left.
  return String();
}

}  // namespace zm
