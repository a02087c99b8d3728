/*
 * Writes a repository tree to disk and maps request paths back to files in it. Build and Find
 * agree on names through Prefix and kListSuffix, so a change to either must hold for both. Find
 * doesn't use the requested prefix as text: it parses it and composes it anew, which is how a
 * language suffix disappears. The only state is the folder path, so every lookup goes to the disk.
 */
#include "support/Servers/IntegrityRepository.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/Game/ArchiveBuilder.h"
#include "support/Servers/TorrentSwarm.h"
#include "support/Servers/UpdateServiceData.h"

namespace zm::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kListSuffix = ".filelist.txt";

// Yields at least one piece and keeps empty ones: "a//b" gives "a", "", "b", and "a/" gives "a",
// "". IsPlainPath depends on this to refuse doubled, leading and trailing slashes.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  for (std::size_t next; (next = text.find(separator, at)) != std::string::npos; at = next + 1)
    pieces.push_back(text.substr(at, next - at));
  pieces.push_back(text.substr(at));
  return pieces;
}

bool IsLanguage(const std::string& text) {
  if (text.empty() || text.size() > 8) return false;
  for (const char c : text)
    if (!(c >= 'a' && c <= 'z')) return false;
  return true;
}

// "sorvo_<version>_<part>", optionally followed by "_<language>", as the
// prefix without the language; none when it names no version of a part.
std::optional<std::string> CanonicalPrefix(const std::string& prefix) {
  const std::vector<std::string> fields = Split(prefix, '_');
  if (fields.size() < 3 || fields.size() > 4 || fields[0] != "sorvo") return std::nullopt;
  const int version = DemoGame::VersionNumber(fields[1]);
  const std::vector<std::string>& parts = DemoGame::Parts();
  // Version 0 counts as no version, so a text that VersionNumber maps to 0 is refused along with
  // unknown parts.
  if (version == 0 || std::find(parts.begin(), parts.end(), fields[2]) == parts.end()) return std::nullopt;
  if (fields.size() == 4 && !IsLanguage(fields[3])) return std::nullopt;
  // Composed from the parsed fields, not copied from the input: "sorvo_3.0_client_en" has four
  // fields, "en" passes IsLanguage, and the result leaves it out.
  return IntegrityRepository::Prefix(fields[2], version);
}

// Folders and a name, none of them empty, "." or "..".
bool IsPlainPath(const std::string& path) {
  // Split looks at '/' alone, while a backslash also separates folders on some platforms, so it is
  // refused outright.
  if (path.find('\\') != std::string::npos) return false;
  for (const std::string& piece : Split(path, '/'))
    if (piece.empty() || piece == "." || piece == "..") return false;
  return true;
}

}  // namespace

std::string IntegrityRepository::Prefix(const std::string& part, int version) {
  return "sorvo_" + DemoGame::VersionText(version) + "_" + part;
}

std::string IntegrityRepository::ListLine(const std::string& path, const std::string& bytes) {
  char checksum[16];
  std::snprintf(checksum, sizeof(checksum), "%08x", UpdateServiceData::Adler32(bytes));
  return path + "\t" + std::to_string(bytes.size()) + "\t" + checksum + "\n";
}

void IntegrityRepository::Build(const DemoGame& game) const {
  // Clears files of an earlier build, which could otherwise remain beside the new ones; a folder
  // that doesn't exist is no error.
  fs::remove_all(folder_);
  for (const std::string& part : DemoGame::Parts()) {
    for (int version = 1; version <= game.Options().versions; ++version) {
      const std::string prefix = Prefix(part, version);
      std::string list;
      for (const std::string& file : game.Files(part, version)) {
        const std::string bytes = game.Bytes(file, version);
        const fs::path data = folder_ / prefix / file;
        WriteFileBytes(data, bytes);
        TorrentFileOptions torrent;
        torrent.pieceSize = PieceSizeFor(bytes.size());
        MakeTorrentFile(data.string(), data.string() + ".torrent", torrent);
        list += ListLine(file, bytes);
      }
      // Written last: a list stands for a complete version.
      WriteFileBytes(folder_ / (prefix + kListSuffix), list);
    }
  }
}

// Looks at the lists alone, without reading them, which suffices because Build writes each one
// after its data. Lists of versions beyond the options are ignored.
bool IntegrityRepository::IsBuilt(const DemoGame& game) const {
  for (const std::string& part : DemoGame::Parts()) {
    for (int version = 1; version <= game.Options().versions; ++version)
      if (!fs::is_regular_file(folder_ / (Prefix(part, version) + kListSuffix))) return false;
  }
  return true;
}

std::optional<fs::path> IntegrityRepository::Find(const std::string& relative) const {
  const std::size_t slash = relative.find('/');
  fs::path file;
  if (slash == std::string::npos) {
    const std::string suffix = kListSuffix;
    const std::size_t stem = relative.size() - suffix.size();
    // For a name shorter than the suffix the subtraction above wraps around, so the size test has
    // to come before stem is used. A bare ".filelist.txt" is refused too.
    if (relative.size() <= suffix.size() || relative.compare(stem, suffix.size(), suffix) != 0) return std::nullopt;
    const std::optional<std::string> prefix = CanonicalPrefix(relative.substr(0, stem));
    if (!prefix) return std::nullopt;
    file = folder_ / (*prefix + suffix);
  } else {
    const std::optional<std::string> prefix = CanonicalPrefix(relative.substr(0, slash));
    // Everything after the first slash, so deeper folders and the ".torrent" files pass the same
    // way. "prefix/" leaves an empty path, which IsPlainPath refuses.
    const std::string path = relative.substr(slash + 1);
    if (!prefix || !IsPlainPath(path)) return std::nullopt;
    file = folder_ / *prefix / path;
  }
  if (!fs::is_regular_file(file)) return std::nullopt;
  return file;
}

}  // namespace zm::testing
