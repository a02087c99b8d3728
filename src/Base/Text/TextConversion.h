#pragma once
// Conversions of zm::String at the UTF-8 boundaries (HTTP, XML, files) and to
// the narrow text of the XML property trees.

#include <string>

#include "Base/Text/String.h"

namespace zm::utils {

// Strict UTF-8 decoding; throws std::logic_error("not a UTF-8 string").
String Utf8ToWide(const std::string& utf8);

// Narrow text in the process's ANSI code page, which is UTF-8 on this
// platform; stops at the first NUL.
std::string ToAnsiString(const String& text);

}  // namespace zm::utils
