/*
 * Recognises the launcher's own page addresses by their exact text, and builds them or cuts the
 * last segment out of them.
 */
#include "Launcher/Page/PageUrls.h"

#include <algorithm>

namespace zm::utils {

bool IsOwnPageUrl(const String& url) { return url.rfind(L"res://", 0) == 0; }

bool IsBlankPageUrl(const String& url) { return url == L"about:blank"; }

String OwnPageLastSegment(const String& url) {
  if (!IsOwnPageUrl(url)) return String();
  String path = url.substr(6);
  // With no query or fragment the search gives npos; min turns that into the length, where erase
  // removes nothing.
  path.erase(std::min(path.find_first_of(L"?#"), path.size()));
  const std::size_t slash = path.rfind(L'/');
  // The first segment names the program, not a page.
  if (slash == String::npos) return String();
  return path.substr(slash + 1);
}

String MakeLauncherPageUrl(const String& programFile, const String& htmlFolder) {
  return String::Format(L"res://%s/htm/%s/html/localized/%s", programFile, L"sorvo", htmlFolder);
}

}  // namespace zm::utils
