/*
 * Turns the update service's XML into a PatchInfo, or into nothing when the answer breaks a rule.
 * Both public parsers end in one reader, which works on UTF-8 and collects the latest flags, the
 * content and preload files, the target and the versions in that order. Helpers report a bad entry
 * by throwing; the reader catches this, logs the text and returns nothing, so a half-read answer
 * does not reach the caller. The file lists can also be read alone through ParseFilesToLoad, whose
 * exceptions then go to its caller.
 */
#include "Update/Actions/ServiceQuery/UpdateInfoAnswer.h"

#include <algorithm>
#include <optional>
#include <string>

#include "Base/Errors/Exception.h"
#include "Base/Files/RelativePath.h"
#include "Base/Log/Log.h"
#include "Base/Text/NumberText.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Update/Actions/ServiceQuery/VersionText.h"

namespace {

using Volume = zm::PatchInfo::ArchiveVolumeFile;
using zm::String;

constexpr const wchar_t* kBlanks = L" \t\n\r";
constexpr const wchar_t* kParseError = L"xml parsing error!";
constexpr const wchar_t* kEntryError = L"xml parsing error.";

// Answers may be indented: the blanks around a value are layout.
String Value(const zm::xml::Node& node) {
  String text = node.Text();
  text.Trim(kBlanks);
  return text;
}

// Takes a copy because it lowers the text in place; anything but "true" or "1", empty text
// included, is false.
bool IsTrueText(String text) {
  text.ToLower();
  return text == L"true" || text == L"1";
}

// Decimal digits only, in 1 .. 4294967295; leading zeros count for nothing.
std::optional<std::uint32_t> ParseSize(const String& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    // Checked after every digit, so value stays below 4294967296 * 10 and cannot overflow 64 bits;
    // "4294967296" is refused at its last digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// A missing or unreadable thread count is 1.
int ParseThreads(const zm::xml::Node& url) {
  String text = url.Attribute("threads");
  text.Trim(kBlanks);
  std::int32_t threads = 1;
  return zm::utils::ParseInt32(text, threads) ? threads : 1;
}

std::map<String, bool> ReadLatestFlags(const zm::xml::Document& document) {
  std::map<String, bool> flags;
  for (const zm::xml::Node& part : document.AsNode().SelectNodes("/patch/parts/part")) {
    String name = part.Attribute("name");
    if (name.empty()) continue;
    name.Trim(kBlanks);
    String latest = part.Attribute("latest");
    latest.Trim(kBlanks);
    // A name listed twice keeps the flag of its last entry.
    flags[name] = IsTrueText(latest);
  }
  return flags;
}

// A missing node and a blank one both give empty text, so callers cannot tell them apart.
String ReadSingle(const zm::xml::Document& document, const char* path) {
  const zm::xml::Node node = document.SelectSingleNode(path);
  return node ? Value(node) : String();
}

// Builds one volume and throws unless the entry has a plain file name, a valid size and at least
// one http source. All checks come before the volume is created.
zm::PatchInfo::VolumePtr ReadEntry(const zm::xml::Node& entry, std::uint32_t index, bool privatePeerToPeer,
                                   std::int32_t transport) {
  const String name = Value(entry.FirstChild("name"));
  if (name.empty()) ZM_THROW_USR(kParseError);
  // The name becomes a path under the update folders: a name with a folder
  // part, "..", a drive or a control character would leave them.
  if (!zm::utils::IsPlainFileName(name)) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR,
                        String::Format(L"Patch file name is not a plain file name: \"%s\"", name));
    ZM_THROW_USR(kParseError);
  }
  const std::optional<std::uint32_t> size = ParseSize(Value(entry.FirstChild("size")));
  if (!size) ZM_THROW_USR(kEntryError);

  std::vector<String> torrents;
  for (zm::xml::Node torrent = entry.FirstChild("torrent"); torrent; torrent = torrent.NextSibling("torrent")) {
    String url = Value(torrent);
    if (!url.empty()) torrents.push_back(url);
  }
  std::vector<std::pair<String, String>> sources;
  for (zm::xml::Node http = entry.FirstChild("http"); http; http = http.NextSibling("http")) {
    String url = Value(http);
    if (!url.empty()) sources.emplace_back(url, http.Attribute("name"));
  }
  if (sources.empty()) ZM_THROW_USR(kEntryError);
  // With TRANSPORT_TORRENT an entry without a torrent is an error; with any other setting its http
  // sources are enough.
  if (torrents.empty() && transport == zm::utils::TRANSPORT_TORRENT) ZM_THROW_USR(kEntryError);

  auto volume = std::make_shared<Volume>();
  const zm::xml::Node seeds = entry.FirstChild("web_seeds");
  // Without a web_seeds element the loop starts from an empty node and does not run.
  for (zm::xml::Node url = seeds ? seeds.FirstChild("url") : zm::xml::Node(); url; url = url.NextSibling("url")) {
    const String seed = Value(url);
    if (seed.empty()) continue;
    for (const String& expanded : zm::PatchInfo::MakeWebSeedUrls(seed, ParseThreads(url))) {
      volume->webSeeds.insert(expanded);
    }
  }
  // The http sources serve as web seeds too; they are copied here because sources is moved away
  // below.
  for (const auto& source : sources) volume->webSeeds.insert(source.first);

  volume->entryIndex = index;
  volume->fileName = name;
  volume->patchId = entry.Attribute("patchid");
  volume->size = *size;
  volume->bytesOnDisk = 0;
  volume->SetHttpSources(std::move(sources));
  // Has to be decided before torrents is moved away. An entry with torrents becomes
  // VFS_GET_TORRENT unless the transport is TRANSPORT_HTTP; one without torrents becomes VFS_HTTP.
  volume->state = torrents.empty() || transport == zm::utils::TRANSPORT_HTTP ? Volume::VFS_HTTP
                                                                            : Volume::VFS_GET_TORRENT;
  volume->SetTorrentUrls(std::move(torrents));
  volume->downloaded = false;
  volume->privatePeerToPeer = privatePeerToPeer;
  return volume;
}

}  // namespace

std::vector<zm::PatchInfo::VolumePtr> ParseFilesToLoad(const String& path, const zm::xml::Document& document,
                                                       bool privatePeerToPeer) {
  std::vector<zm::PatchInfo::VolumePtr> volumes;
  const zm::xml::Node section = document.SelectSingleNode(path.ToUtf8().c_str());
  if (!section) return volumes;
  // Text beside the entries is no entry; blank layout and comments never
  // reach here.
  if (!Value(section).empty()) ZM_THROW_USR(kParseError);
  // Read once per call, so the entries of a section are judged by the same setting.
  std::int32_t transport = 0;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    transport = config->settings.GetLauncherTransport();
  }
  std::uint32_t index = 0;
  // Child elements count as entries whatever their name and are numbered from 0 in document order;
  // the first bad one throws and the whole list is lost.
  for (zm::xml::Node entry = section.FirstChild(); entry; entry = entry.NextElementSibling()) {
    volumes.push_back(ReadEntry(entry, index++, privatePeerToPeer, transport));
  }
  return volumes;
}

namespace {

std::optional<zm::PatchInfo> ReadUpdateInfo(const std::string& utf8, bool expandVersions) {
  if (utf8.empty()) return std::nullopt;
  try {
    zm::xml::Document document;
    if (!document.Parse(utf8)) ZM_THROW_USR(kParseError);
    zm::PatchInfo info;
    info.latestFlags = ReadLatestFlags(document);
    const bool privatePeerToPeer = IsTrueText(document.SelectSingleNode("/patch/private_ptp_enabled").Text());

    const auto content = ParseFilesToLoad(L"/patch/content", document, privatePeerToPeer);
    const auto preload = ParseFilesToLoad(L"/patch/preload", document, privatePeerToPeer);
    for (const auto& volume : content) info.AddVolumeFile(volume);
    // An answer may carry files for now or for later, not both. The content is already in info at
    // this point, but info is local and goes away with the throw.
    if (!content.empty() && !preload.empty()) {
      zm::utils::WriteLog(zm::utils::LOG_ERROR,
                          L"Incorrect server response: there are files to load and files to preload simultaneously");
      ZM_THROW_USR(kParseError);
    }
    if (!preload.empty() && !info.AreAllPartsLatest()) {
      zm::utils::WriteLog(zm::utils::LOG_ERROR,
                          L"Incorrect server response: there are files to preload however not all parts are updated");
      ZM_THROW_USR(kParseError);
    }
    for (const auto& volume : preload) {
      volume->preload = true;
      info.AddVolumeFile(volume);
    }

    info.target = ReadSingle(document, "/patch/target");
    // The target names the folder the answer is kept in: only a part of the
    // selected chain may be named. No target at all is the caller's to judge.
    if (!info.target.empty() && !zm::utils::IsChainPart(info.target)) {
      zm::utils::WriteLog(zm::utils::LOG_ERROR,
                          String::Format(L"Unsupported update target (target = %s) received from update service",
                                         info.target));
      ZM_THROW_USR(kParseError);
    }
    info.reference_repository = ReadSingle(document, "/patch/reference_repository");
    info.dynamic_content = ReadSingle(document, "/patch/dynamic_content");
    info.version_from = ReadSingle(document, "/patch/version_from");

    // Without a start version there is no version step to describe: version_to is not read, and
    // only a preload gets the word "preload" in both fields.
    if (info.version_from.empty()) {
      if (info.IsPreload()) {
        info.version_from = L"preload";
        info.version_to = L"preload";
      }
      return info;
    }
    if (expandVersions) info.version_from = ExpandVersionText(info.target, info.version_from);
    info.version_to = ReadSingle(document, "/patch/version_to");
    if (info.version_to.empty()) ZM_THROW_USR(kEntryError);
    if (expandVersions) info.version_to = ExpandVersionText(info.target, info.version_to);
    // Compared after any expansion, so that both sides have been through the same step. Equal
    // versions, such as 1.5 and 1.5, are cleared, which leaves the same empty fields as an answer
    // without version_from.
    if (info.version_from == info.version_to) {
      info.version_from.clear();
      info.version_to.clear();
    }
    return info;
  } catch (const zm::Exception&) {
    // Only zm::Exception counts as a bad answer here; exceptions of other types pass through to
    // the caller.
    zm::utils::WriteLog(zm::utils::LOG_ERROR, String::Format(L"invalid xml data.\r\nxml:\r\n%s", String(utf8.c_str())));
    return std::nullopt;
  }
}

}  // namespace

std::optional<zm::PatchInfo> ParseUpdateInfo(const String& text, bool expandVersions) {
  return ReadUpdateInfo(text.ToUtf8(), expandVersions);
}

std::optional<zm::PatchInfo> ParseUpdateInfo(const std::string& body, bool expandVersions) {
  // Read up to a NUL, as the answer's text always was; without one the
  // bytes are parsed as they came, with no copy made.
  if (body.find('\0') == std::string::npos) return ReadUpdateInfo(body, expandVersions);
  // c_str() ends the text at the first NUL: of "ab", NUL, "cd" only "ab" is parsed, and a body
  // that begins with a NUL counts as empty and gives nothing.
  return ReadUpdateInfo(String(body.c_str()).ToUtf8(), expandVersions);
}
