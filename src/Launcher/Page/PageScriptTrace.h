#pragma once
// A trace of every call the launcher makes into its page, for tests and
// diagnosis. With VELMORA_PAGE_TRACE naming a file, each call appends one
// UTF-8 line: the function name and its arguments as JSON strings,
//
//   setStatusMsg("Downloading <b>1</b>", "DOWNLOADING")
//
// Without the setting nothing is written.

#include <string>
#include <vector>

#include "Base/Text/String.h"

namespace zm::utils {

constexpr const char* kPageTraceVariable = "VELMORA_PAGE_TRACE";

// The line of one call, without its line end.
std::string FormatPageCall(const String& function, const std::vector<String>& arguments);
// A JSON string literal of the text (quotes, backslashes and control
// characters escaped, everything else as UTF-8).
std::string JsonStringLiteral(const String& text);

void TracePageCall(const String& function, const std::vector<String>& arguments);

}  // namespace zm::utils
