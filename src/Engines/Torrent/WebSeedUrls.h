#pragma once
// One web seed server listed several times: the library opens one connection
// per distinct URL, so each URL is repeated with a "seed" query value of its
// own, and the query is cut off again before a request leaves.

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Text/String.h"

namespace zm::ptp {

// connections is clamped to 1..5. With 1 every URL is given once as it is;
// otherwise URL?seed=1 .. URL?seed=n ("&" when the URL already has a "?").
// Empty URLs are skipped. The results are UTF-8.
std::vector<std::string> MultiplyWebSeedUrls(const std::vector<String>& urls, std::int32_t connections);

// Everything from the first "?" on is removed.
void StripUrlQuery(std::string& path);

}  // namespace zm::ptp
