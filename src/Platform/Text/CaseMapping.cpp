/*
 * Maps letter case in place, one wchar_t at a time, through a locale object of its own. Both entry
 * points hand their C mapping function to MapUnits, so the length of the text never changes.
 */
#include "Platform/Text/CaseMapping.h"

#include <locale.h>

#include <cwctype>

namespace zm::unicode {
namespace {

locale_t CaseLocale() {
  // Made on first use and then kept. Without a C.UTF-8 locale on the system, plain "C" stands in.
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return made ? made : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

bool IsSurrogateUnit(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

template <typename Map>
void MapUnits(std::wstring& text, Map map) {
  const locale_t locale = CaseLocale();
  for (wchar_t& unit : text) {
    if (IsSurrogateUnit(unit)) continue;
    const auto mapped = static_cast<wchar_t>(map(static_cast<wint_t>(unit), locale));
    // A mapping outside the 16-bit range cannot be held in one unit.
    if (mapped >= 0 && mapped <= 0xFFFF && !IsSurrogateUnit(mapped)) unit = mapped;
  }
}

}  // namespace

void LowerUnits(std::wstring& units) {
  MapUnits(units, [](wint_t c, locale_t l) { return towlower_l(c, l); });
}

void UpperUnits(std::wstring& units) {
  MapUnits(units, [](wint_t c, locale_t l) { return towupper_l(c, l); });
}

}  // namespace zm::unicode
