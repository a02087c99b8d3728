/*
 * Checks and joins relative names by their text alone, without looking at the disk.
 */
#include "Base/Files/RelativePath.h"

namespace zm::utils {

bool NormalizeRelativePath(const String& name, String& out) {
  if (name.empty() || name[0] == L'/' || name[0] == L'\\') return false;
  String result;
  String component;
  // Ends one component: a\.\b//c comes out as a/b/c, while a/../b is refused rather than resolved.
  auto flush = [&]() {
    if (component.empty() || component == L".") {
      component.clear();
      return true;
    }
    if (component == L"..") return false;
    if (!result.empty()) result += L'/';
    result += component;
    component.clear();
    return true;
  };
  for (const wchar_t unit : name) {
    if (unit < 0x20 || unit == 0x7F || unit == L':') return false;
    if (unit == L'/' || unit == L'\\') {
      if (!flush()) return false;
    } else {
      component += unit;
    }
  }
  // The last component has no separator after it, so it is flushed here; a name such as "./"
  // leaves nothing and is refused.
  if (!flush() || result.empty()) return false;
  out = result;
  return true;
}

bool IsPlainFileName(const String& name) {
  String normalized;
  return NormalizeRelativePath(name, normalized) && normalized == name && name.find(L'/') == String::npos;
}

String JoinPath(const String& root, const String& relative) {
  String joined = root;
  joined.TrimRight(L"/\\");
  // Root "/" with x gives /x, while an empty root gives plain x.
  if (joined.empty() && !root.empty()) joined = L"/";  // the root folder itself
  if (!joined.empty() && joined.back() != L'/') joined += L'/';
  return joined + relative;
}

}  // namespace zm::utils
