/*
 * Escapes text unit by unit into a new string: EscapeHtml replaces five listed characters, while
 * EscapeScriptString lets listed characters through and encodes the rest.
 */
#include "Base/Text/MarkupEscape.h"

#include <cwchar>

namespace zm::utils {

String EscapeHtml(const String& text) {
  String escaped;
  escaped.reserve(text.size());
  for (const wchar_t unit : text) {
    switch (unit) {
      // Each input unit is looked at once, so an inserted & is not escaped again; text that is
      // already escaped does change, &lt; becoming &amp;lt;.
      case L'&': escaped += L"&amp;"; break;
      case L'<': escaped += L"&lt;"; break;
      case L'>': escaped += L"&gt;"; break;
      case L'"': escaped += L"&quot;"; break;
      case L'\'': escaped += L"&#39;"; break;
      default: escaped += unit;
    }
  }
  return escaped;
}

String EscapeScriptString(const String& text) {
  String escaped;
  escaped.reserve(text.size());
  for (const wchar_t unit : text) {
    // NUL needs its own test because wcschr also finds the terminator of its list.
    const bool plain = (unit >= L'a' && unit <= L'z') || (unit >= L'A' && unit <= L'Z') ||
                       (unit >= L'0' && unit <= L'9') || (unit != 0 && std::wcschr(L"-_.:/?=#%~+,;@!$*()[]", unit));
    if (plain) {
      escaped += unit;
    } else {
      escaped += String::Format(L"\\u%04x", static_cast<unsigned>(unit) & 0xFFFF);
    }
  }
  return escaped;
}

}  // namespace zm::utils
