/*
 * Makes up a game's files from a fixed table and a seed, keeping no bytes between calls. Bytes
 * fills a file as of its first version, then replays Edit for each later version in which Changes
 * says it differs, so a version is the edited form of the one before. Files, Changes and Bytes
 * share Exists, which keeps listing and content in agreement about new and removed files. Write
 * joins them to put one part on disk.
 */
#include "support/Game/DemoGame.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "support/Game/ArchiveBuilder.h"

namespace zm::testing {
namespace {

enum class Kind { Script, Random, Binary, Text };

// When a file changes from the version before.
enum class Change { Never, Every, Odd, OnlyInTwo };

struct GameFile {
  std::string path;
  std::string part;
  Kind kind;
  // Thousandths of the game's size.
  int share;
  int first;
  // 0: in every version from first on.
  int last;
  Change change;
};

// "sorvo" is the client program: no extension, so every version brings it
// whole. Files with one dot in their name travel as diffs when they change.
std::vector<GameFile> GameFiles(int versions) {
  // The shares present in version 1 add up to 900, so it weighs about nine tenths of the requested
  // size. Version 2 loses legacy.dll (20) and gains netcode.dll (30) and level2.map (30), which
  // makes 940 before the growth from edits.
  std::vector<GameFile> files = {
      {"sorvo", "client", Kind::Script, 0, 1, 0, Change::Every},
      {"bin/engine.dll", "client", Kind::Binary, 120, 1, 0, Change::Every},
      {"bin/physics.dll", "client", Kind::Binary, 60, 1, 0, Change::Odd},
      {"bin/legacy.dll", "client", Kind::Random, 20, 1, 1, Change::Never},
      {"bin/netcode.dll", "client", Kind::Binary, 30, 2, 0, Change::Every},
      {"data/client.ini", "client", Kind::Text, 10, 1, 0, Change::Every},
      {"data/help/readme.txt", "client", Kind::Text, 10, 1, 0, Change::Never},
      {"content/world.pak", "content", Kind::Binary, 420, 1, 0, Change::Every},
      {"content/sounds.pak", "content", Kind::Random, 150, 1, 0, Change::Odd},
      {"content/levels/level1.map", "content", Kind::Text, 50, 1, 0, Change::OnlyInTwo},
      {"content/intro.txt", "content", Kind::Text, 20, 1, 2, Change::Never},
      {"content/fonts/ui.ttf", "content", Kind::Random, 40, 1, 0, Change::Never},
  };
  // Every version brings a level of its own.
  for (int version = 2; version <= versions; ++version)
    files.push_back({"content/levels/level" + std::to_string(version) + ".map", "content", Kind::Text, 30, version, 0,
                     Change::Never});
  return files;
}

bool Exists(const GameFile& file, int version) {
  return version >= file.first && (file.last == 0 || version <= file.last);
}

bool Changes(const GameFile& file, int version) {
  // A file's first version counts as new, not changed: netcode.dll starts at 2, so it gives false
  // for 2 and true for 3.
  if (version <= file.first || !Exists(file, version)) return false;
  switch (file.change) {
    case Change::Never: return false;
    case Change::Every: return true;
    case Change::Odd: return version % 2 == 1;
    case Change::OnlyInTwo: return version == 2;
  }
  return false;
}

std::uint32_t Hash(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// A small xorshift generator for the positions of the edits.
struct Positions {
  // A zero state would stay zero for good. The 32-bit seed alters only the low half of the
  // constant, so the high half keeps the state nonzero.
  explicit Positions(std::uint32_t seed) : state(0x2545F4914F6CDD1Dull ^ seed) {}
  std::uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::uint64_t state;
};

std::string Fill(Kind kind, std::size_t size, std::uint32_t seed) {
  switch (kind) {
    case Kind::Random: return RandomBytes(size, seed);
    case Kind::Binary: return BinaryBytes(size, seed);
    case Kind::Text:
    case Kind::Script: return WordText(size, seed);
  }
  return std::string();
}

std::string Script(int version) {
  return "#!/bin/sh\n# The Sorvo demo game's client.\necho \"Sorvo demo client, version " +
         DemoGame::VersionText(version) + "\"\n";
}

// The next version of a file's bytes: short runs rewritten in place, a run
// inserted (so later bytes move), and new bytes at the end, as a new build
// of a game file looks.
std::string Edit(std::string bytes, Kind kind, std::uint32_t seed) {
  Positions random(seed);
  const std::size_t size = bytes.size();
  const std::size_t edits = 4 + size / 65536;
  // The guard keeps size - 32 from wrapping and leaves files of 64 bytes or less without in-place
  // runs; they still get the insertion and the tail. A file of 110100 bytes gets 4 + 1 = 5 runs.
  for (std::size_t i = 0; i < edits && size > 64; ++i) {
    const std::size_t at = random.Next() % (size - 32);
    bytes.replace(at, 32, Fill(kind, 32, static_cast<std::uint32_t>(random.Next())));
  }
  // For 110100 bytes, 430 new ones go in at offset 44040 and 860 at the end; the different seeds
  // keep the two fills apart.
  bytes.insert(size * 2 / 5, Fill(kind, std::max<std::size_t>(16, size / 256), seed + 1));
  bytes += Fill(kind, std::max<std::size_t>(16, size / 128), seed + 2);
  return bytes;
}

}  // namespace

DemoGame::DemoGame(DemoGameOptions options) : options_(options) {
  if (options_.versions < 1) throw std::invalid_argument("a game needs a version");
}

const std::vector<std::string>& DemoGame::Parts() {
  static const std::vector<std::string> kParts = {"client", "content"};
  return kParts;
}

std::string DemoGame::VersionText(int version) { return std::to_string(version) + ".0"; }

int DemoGame::VersionNumber(const std::string& text) {
  int version = 0;
  char rest = 0;
  // The %c matches only when something follows, so "1.0x" converts two fields and is refused.
  // "1.5" still converts one, as the mismatch comes after %d; writing the number back and
  // comparing the texts refuses it, and "01.0" too.
  if (std::sscanf(text.c_str(), "%d.0%c", &version, &rest) != 1 || version < 1) return 0;
  return VersionText(version) == text ? version : 0;
}

std::vector<std::string> DemoGame::Files(const std::string& part, int version) const {
  std::vector<std::string> files;
  for (const GameFile& file : GameFiles(options_.versions))
    if (file.part == part && Exists(file, version)) files.push_back(file.path);
  std::sort(files.begin(), files.end());
  return files;
}

std::string DemoGame::Bytes(const std::string& path, int version) const {
  for (const GameFile& file : GameFiles(options_.versions)) {
    if (file.path != path) continue;
    if (!Exists(file, version)) return std::string();
    if (file.kind == Kind::Script) return Script(version);
    const std::uint32_t seed = Hash(path) ^ (options_.seed * 0x9E3779B9u);
    // Multiplying before dividing keeps the precision: 262144 * 120 / 1000 gives 31457. The floor
    // of 64 keeps files of a tiny game from being empty.
    const std::size_t size = std::max<std::size_t>(64, options_.size * static_cast<std::uint64_t>(file.share) / 1000);
    std::string bytes = Fill(file.kind, size, seed);
    // For physics.dll at version 3 the loop visits 2, which changes nothing, and 3, which applies
    // one Edit.
    for (int next = file.first + 1; next <= version; ++next) {
      const std::uint32_t editSeed = seed + static_cast<std::uint32_t>(next) * 7919u;
      if (Changes(file, next)) bytes = Edit(std::move(bytes), file.kind, editSeed);
    }
    return bytes;
  }
  return std::string();
}

bool DemoGame::ChangedIn(const std::string& path, int version) const {
  for (const GameFile& file : GameFiles(options_.versions))
    if (file.path == path) return Changes(file, version);
  return false;
}

bool DemoGame::IsProgram(const std::string& path) const {
  for (const GameFile& file : GameFiles(options_.versions))
    if (file.path == path) return file.kind == Kind::Script;
  return false;
}

// Removes nothing: legacy.dll written for version 1 stays when version 2 is written to the same
// folder. The file must exist before it is marked as a program.
void DemoGame::Write(const std::filesystem::path& folder, const std::string& part, int version) const {
  for (const std::string& file : Files(part, version)) {
    WriteFileBytes(folder / file, Bytes(file, version));
    if (IsProgram(file)) MarkProgram(folder / file);
  }
}

void DemoGame::WriteAll(const std::filesystem::path& folder, int version) const {
  for (const std::string& part : Parts()) Write(folder, part, version);
}

}  // namespace zm::testing
