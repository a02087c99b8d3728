#pragma once
// The integrity repository of the demo game, the one the test update
// service names as its reference repository: for every part and version the
// part's integrity list and every file it lists, each with its .torrent
// beside it, so that a check can repair over HTTP or by BitTorrent. Made on
// disk once, with the rest of the service's data.
//
// Below the repository, for the prefix "sorvo_<version>_<part>":
//   <prefix>.filelist.txt       one line per file: path, size and Adler-32
//                               (8 hex digits), separated by tabs
//   <prefix>/<path>             the file's bytes at that version
//   <prefix>/<path>.torrent     a torrent of the file alone; the service
//                               adds the file's own address as its web
//                               seed when it hands the torrent out
// A client whose part is language-dependent adds "_<language>" to the
// prefix; every language is served the same files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/Game/DemoGame.h"

namespace zm::testing {

class IntegrityRepository {
 public:
  // The repository in folder (made by Build).
  explicit IntegrityRepository(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Writes the lists, files and torrents of every part at every version.
  void Build(const DemoGame& game) const;
  // Every list a build writes is there.
  bool IsBuilt(const DemoGame& game) const;

  // The file that a path below the repository names ("sorvo_3.0_client/
  // bin/engine.dll"); none for anything else, a path that would leave the
  // repository included.
  std::optional<std::filesystem::path> Find(const std::string& relative) const;

  // "sorvo_<version text>_<part>".
  static std::string Prefix(const std::string& part, int version);
  // The list's line of a file with those bytes.
  static std::string ListLine(const std::string& path, const std::string& bytes);

 private:
  std::filesystem::path folder_;
};

}  // namespace zm::testing
