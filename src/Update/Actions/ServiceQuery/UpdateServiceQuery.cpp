/*
 * Builds the URL that asks the update service for news about the installed parts. The values are
 * first copied out of the statistics collector and the configuration, then escaped and joined once
 * both are released.
 */
#include "Update/Actions/ServiceQuery/UpdateServiceQuery.h"

#include <cstring>
#include <string>
#include <vector>

#include "Content/Config/LauncherInfo.h"
#include "Update/Actions/ServiceQuery/UpdateInfoStatistics.h"

namespace {

bool MustEscape(unsigned char byte) {
  // Characters with a meaning in a query, characters libcurl or servers do
  // not take raw, and every byte of a non-ASCII character.
  return byte <= 0x20 || byte >= 0x7F || std::strchr("\"#%&+,<=>?[\\]^`{|}", byte) != nullptr;
}

}  // namespace

// Works byte by byte on the UTF-8 form, so "a b&é" becomes "a%20b%26%C3%A9".
zm::String EscapeQueryValue(const zm::String& value) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::string bytes = value.ToUtf8();
  std::string escaped;
  escaped.reserve(bytes.size());
  for (const char c : bytes) {
    // A plain char may be negative for non-ASCII bytes, which would spoil both the range test and
    // the index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (MustEscape(byte)) {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    } else {
      escaped += c;
    }
  }
  return zm::String(escaped.c_str());
}

zm::String BuildUpdateRequestUrl(const zm::String& base) {
  // The collector's lock comes before the configuration's, never inside it.
  const zm::String installId = UpdateInfoStatistics::Get().GetInstallationIdText();
  std::int32_t protocol = 0;
  zm::String language;
  std::vector<std::pair<zm::String, zm::String>> versions;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    protocol = config->settings.GetUpdateProtocolVersion();
    language = config->settings.GetLang();
    const zm::Content& content = config->GetContent();
    // In migration mode only the system part is asked for.
    const zm::Content::Names parts = config->settings.IsMigrationModeEnabled()
                                         ? zm::Content::Names{content.GetSystemPartName()}
                                         : content.GetPartNames();
    for (const zm::String& part : parts) versions.emplace_back(part, config->GetPartVersion(part));
  }
  zm::String targets;
  zm::String partVersions;
  // Parts "client" 1.2 and "audio" 3 give the target "client,audio" and
  // "&client_ver=1.2&audio_ver=3". The comma can separate names because a comma inside a name is
  // escaped.
  for (const auto& [part, version] : versions) {
    if (!targets.empty()) targets += L",";
    targets += EscapeQueryValue(part);
    partVersions += zm::String::Format(L"&%s_ver=%s", EscapeQueryValue(part), EscapeQueryValue(version));
  }
  // The base must come without a query of its own, since "?" is added here.
  return base + zm::String::Format(L"?protocol_ver=%d&install_id=%s&target=%s%s&lang=%s", protocol,
                                   EscapeQueryValue(installId), targets, partVersions, EscapeQueryValue(language));
}
