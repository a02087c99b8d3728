#pragma once
// Decoding of the percent-escaped field values that the page posts.

#include <string>

#include "Base/Text/String.h"

namespace zm::http {

// %XX becomes the byte XX; everything else, "+" included, stays as it is.
// The bytes up to the first zero are read as UTF-8 (malformed bytes become
// U+FFFD). False when the decoded text has 2048 bytes or more.
bool UrlUnescapeToString(const std::string& escaped, String& out);

}  // namespace zm::http
