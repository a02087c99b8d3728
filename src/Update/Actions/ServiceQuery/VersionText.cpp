/*
 * Converts version texts between the spellings in use, leaving a text it does not recognise as it
 * is.
 */
#include "Update/Actions/ServiceQuery/VersionText.h"

#include <algorithm>
#include <cwctype>

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

}  // namespace

zm::String ExpandVersionText(const zm::String&, const zm::String& version) {
  // The size test comes first because it protects the index accesses; "12.5" is the shortest
  // match, and "1.234" fails at its second character.
  const bool isShort = version.size() >= 4 && version[0] >= L'1' && version[0] <= L'9' && IsDigit(version[1]) &&
                       version[2] == L'.' && std::all_of(version.begin() + 3, version.end(), IsDigit);
  if (!isShort) return version;
  return zm::String::Format(L"0.%c.%c.0.%s", version[0], version[1], version.substr(3));
}

zm::String NormalizeVersionText(const zm::String& version) {
  static const wchar_t kUnknown[] = L"0.unknown";
  // Nine characters, without the terminating zero.
  constexpr std::size_t kLength = sizeof(kUnknown) / sizeof(kUnknown[0]) - 1;
  if (version.size() >= kLength &&
      std::equal(kUnknown, kUnknown + kLength, version.begin(),
                 [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); })) {
    return L"unknown";
  }
  return version;
}
