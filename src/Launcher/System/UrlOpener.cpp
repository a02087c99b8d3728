/*
 * Checks an address or a file of the game folder and hands it to the desktop's opener.
 * OpenInSystemBrowser and OpenGameFolderFile each apply their own test and log a refusal; both
 * then end in pvt_Open, which checks nothing itself. That function writes the address to the
 * record file if one is set, and otherwise finds and starts xdg-open.
 */
#include "Launcher/System/UrlOpener.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cwctype>
#include <string>

#include "Base/Errors/ErrorText.h"
#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/RelativePath.h"
#include "Base/Log/Log.h"
#include "Platform/Processes/Processes.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {
namespace {

// The desktop's opener, looked up as a shell would, without one.
std::string FindOpener() {
  const char* path = std::getenv("PATH");
  std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    // A shell takes an empty entry as the current folder; here it is skipped.
    if (!folder.empty()) {
      const std::string candidate = folder + "/xdg-open";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // Steps past the colon. For "/a:/b" start goes 0, 3, 6, and 6 exceeds the length 5, which ends
    // the loop.
    start = end + 1;
  }
  return std::string();
}

bool Record(const char* file, const String& url) {
  const std::string line = url.ToUtf8() + "\n";
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A partial write counts as a failure too.
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return written;
}

}  // namespace

namespace {
// Hands the address to the recorder or the desktop's opener.
bool pvt_Open(const String& url);

// UTF-8 with every byte but the unreserved ones percent-encoded.
String pvt_EncodePathComponent(const String& component) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // The bytes must be unsigned: isalnum is not defined for other negative values, and the shift
  // below has to give an index from 0 to 15.
  for (const unsigned char c : component.ToUtf8()) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      // The high half comes first: 0xC3 gives "%C3", a space "%20".
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return String(encoded.c_str());
}
}  // namespace

bool IsOpenableUrl(const String& url) {
  String scheme = url.substr(0, url.find(L':'));
  scheme.ToLower();
  // Without a colon substr returns the whole text, so a bare "http" would pass as a scheme but for
  // the npos test.
  if (url.find(L':') == String::npos || (scheme != L"http" && scheme != L"https" && scheme != L"mailto")) return false;
  for (const wchar_t c : url) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool OpenInSystemBrowser(const String& url) {
  if (!IsOpenableUrl(url)) {
    WriteLog(LOG_WARNING, String::Format(L"Refused to open \"%s\": only http, https and mailto addresses are opened", url));
    return false;
  }
  return pvt_Open(url);
}

bool OpenGameFolderFile(const String& root, const String& path) {
  // Trailing separators go, so that "/games/a/" and "/games/a" act alike. A root made only of
  // separators ends up empty and is refused.
  String base = root;
  while (!base.empty() && (base.back() == L'/' || base.back() == L'\\')) base.pop_back();
  String relative;
  BeneathEntry entry;
  // The separator after the base matters: "/games/ab/f" also begins with "/games/a" but has a "b"
  // there. The length test comes first, so that index exists and at least one character follows
  // it.
  const bool inside = !base.empty() && path.size() > base.size() + 1 && path.compare(0, base.size(), base) == 0 &&
                      (path[base.size()] == L'/' || path[base.size()] == L'\\') &&
                      NormalizeRelativePath(path.substr(base.size() + 1), relative);
  bool found = false;
  try {
    // relative is meaningful only when inside is true, so that is tested first. A query that
    // raises counts as not found.
    found = inside && QueryBeneath(base, relative, &entry) && entry.kind == BeneathKind::File;
  } catch (const zm::Exception&) {
    found = false;
  }
  if (!found) {
    WriteLog(LOG_WARNING, String::Format(L"Refused to open \"%s\": not a file of the game folder", path));
    return false;
  }
  // Each component percent-encoded, the separators kept.
  const String full = base + L"/" + relative;
  String url = L"file://";
  std::size_t start = 0;
  while (start <= full.size()) {
    std::size_t end = full.find(L'/', start);
    if (end == String::npos) end = full.size();
    if (end > start) url += L"/" + pvt_EncodePathComponent(full.substr(start, end - start));
    start = end + 1;
  }
  // Goes straight to pvt_Open, because IsOpenableUrl would refuse the "file" scheme.
  return pvt_Open(url);
}

namespace {

bool pvt_Open(const String& url) {
  if (const char* record = std::getenv(kOpenerRecordVariable); record && *record) return Record(record, url);
  const std::string opener = FindOpener();
  if (opener.empty()) {
    WriteLog(LOG_WARNING, String::Format(L"Unable to open \"%s\": the desktop's opener xdg-open was not found", url));
    return false;
  }
  pid_t pid = 0;
  platform::SystemError error;
  // Success means the opener was started; nothing here waits for it or learns whether the address
  // was shown.
  if (!platform::StartProgram(opener, {url.ToUtf8()}, pid, error)) {
    WriteLog(LOG_WARNING, FormatErrorCode(String::Format(L"Unable to open \"%s\"", url),
                                          win32::HResultFromWin32(error.code)));
    return false;
  }
  return true;
}

}  // namespace

}  // namespace zm::utils
