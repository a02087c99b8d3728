#pragma once
// The two percent-encodings of event texts: field values (upper-case hex,
// the unreserved characters kept) and the event date (lower-case hex, a
// few more marks kept), as the statistics service has always received them.

#include <string>

namespace stats {

// Letters, digits and - . _ ~ stay; every other byte becomes "%XX".
std::string UrlEscape(const std::string& text);

// Letters, digits and - _ ! . ~ * ( ) stay; every other byte becomes "%xx".
std::string EscapeLowerHex(const std::string& text);

}  // namespace stats
