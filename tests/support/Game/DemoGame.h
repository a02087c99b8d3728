#pragma once
// The game the test update service offers: two parts, "client" and
// "content", each a few files, in versions 1, 2, 3 ... Every file's bytes
// follow from its path, its version and the seed, so the same options give
// the same game on every run. From one version to the next some files change
// a little (binary diffs), some are new, some are gone and some stay.
//
// The size is what one version of the whole game weighs, both parts
// together, roughly: a few hundred KiB for unit tests, a GiB for benchmarks.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zm::testing {

struct DemoGameOptions {
  std::uint64_t size = 256 * 1024;
  int versions = 3;
  std::uint32_t seed = 1;
};

class DemoGame {
 public:
  explicit DemoGame(DemoGameOptions options = {});

  const DemoGameOptions& Options() const { return options_; }
  // "client", "content": the parts in the order the default chain takes them.
  static const std::vector<std::string>& Parts();
  // The version text the service and the configuration speak: "1.0" for 1.
  static std::string VersionText(int version);
  // 0 for a text that names no version of the game.
  static int VersionNumber(const std::string& text);

  // The part's files at that version: relative paths with "/", sorted.
  std::vector<std::string> Files(const std::string& part, int version) const;
  // The file's bytes at that version; empty when it is not part of it.
  std::string Bytes(const std::string& path, int version) const;
  // The file changed from the version before (false for a file that is new).
  bool ChangedIn(const std::string& path, int version) const;
  // The game client: a program, so it is written and packed executable.
  bool IsProgram(const std::string& path) const;
  // The part's files at that version below folder (the other parts' files
  // and anything else there are left alone).
  void Write(const std::filesystem::path& folder, const std::string& part, int version) const;
  // Every part at that version.
  void WriteAll(const std::filesystem::path& folder, int version) const;

 private:
  DemoGameOptions options_;
};

}  // namespace zm::testing
