#include "Platform/Resources/ResourceUrl.h"

#include <strings.h>

#include <algorithm>

namespace zm::platform {
namespace {

constexpr char kScheme[] = "res://";
constexpr char kHtmlType[] = "htm/";

bool StartsWithNoCase(const std::string& text, std::size_t at, const char* prefix) {
  const std::size_t length = std::char_traits<char>::length(prefix);
  return text.size() - at >= length && ::strncasecmp(text.c_str() + at, prefix, length) == 0;
}

}  // namespace

bool ResourceNameFromUrl(const std::string& url, std::string& name) {
  if (!StartsWithNoCase(url, 0, kScheme)) return false;
  std::string rest = url.substr(sizeof kScheme - 1);
  // When neither sign occurs, npos is clamped to the length, so erase removes nothing instead of
  // throwing.
  rest.erase(std::min(rest.find_first_of("?#"), rest.size()));
  const std::size_t slash = rest.find('/');
  if (slash == 0 || slash == std::string::npos) return false;
  std::size_t start = slash + 1;
  if (StartsWithNoCase(rest, start, kHtmlType)) start += sizeof kHtmlType - 1;
  if (start >= rest.size()) return false;
  name = rest.substr(start);
  return true;
}

Resource FindResourceByUrl(const std::string& url) {
  std::string name;
  return ResourceNameFromUrl(url, name) ? FindResource(name) : Resource();
}

}  // namespace zm::platform
