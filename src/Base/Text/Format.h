#pragma once
// printf-style formatting with the meaning the Windows wide printf family
// gives its formats: "%s" takes wide text, "%S" (and "%hs") narrow text,
// "%c" a wide character, "%I64d" a 64-bit integer and "%d", "%u", "%X",
// "%08lx" 32-bit integers. Arguments are checked against the conversions:
// a wrong or missing argument makes the whole result invalid.

#include <string>

#include "Base/Text/FormatArg.h"

namespace zm::format {

// Formats into out; false (out empty) when the format is invalid, refers to
// a missing argument, or an argument has the wrong kind for its conversion.
bool FormatWide(const wchar_t* format, const Args& args, std::wstring& out);

}  // namespace zm::format
