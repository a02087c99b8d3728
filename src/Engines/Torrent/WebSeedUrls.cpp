/*
 * Spreads web seed URLs into distinct entries, and cuts a request path back to what stands before
 * its query.
 */
#include "Engines/Torrent/WebSeedUrls.h"

#include <algorithm>

namespace zm::ptp {

std::vector<std::string> MultiplyWebSeedUrls(const std::vector<String>& urls, std::int32_t connections) {
  const std::int32_t count = std::clamp<std::int32_t>(connections, 1, 5);
  std::vector<std::string> entries;
  for (const String& url : urls) {
    if (url.empty()) continue;
    if (count == 1) {
      entries.push_back(url.ToUtf8());
      continue;
    }
    // A second "?" would not start a new query: "f?a=1" with two connections gives "f?a=1&seed=1"
    // and "f?a=1&seed=2".
    const wchar_t separator = url.find(L'?') == String::npos ? L'?' : L'&';
    for (std::int32_t i = 1; i <= count; ++i)
      entries.push_back(String::Format(L"%s%cseed=%u", url, separator, static_cast<std::uint32_t>(i)).ToUtf8());
  }
  return entries;
}

void StripUrlQuery(std::string& path) {
  const std::size_t query = path.find('?');
  if (query != std::string::npos) path.erase(query);
}

}  // namespace zm::ptp
