#pragma once
// Real 7z archives for tests and benchmarks, made by the 7z tool from a
// source tree the test lays out. Volumes of a split archive are renamed the
// way patch volumes are named: <name>.zmpkg.1, <name>.zmpkg.2, ...; a
// single-file archive is <name>.zmpkg.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Processes/ChildProcess.h"

namespace zm::testing {

struct ArchiveOptions {
  bool solid = false;
  // Compression level (-mx): "0" stores.
  std::string level = "5";
  // Volume size (-v), e.g. "64k"; empty for one file.
  std::string volumeSize;
  // Links are stored as links (-snl).
  bool storeLinks = false;
  // Names given to the tool as they are, with -spf: an absolute name or
  // one with ".." is stored that way. Empty: the whole source tree.
  std::vector<std::string> literalNames;
};

// Incompressible bytes, the same for the same seed.
inline std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
  for (std::size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    bytes[i] = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Binary data that packs to about half, like game assets: records of a
// random byte, two small numbers and a byte that stays put for a while.
inline std::string BinaryBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = 0xD1B54A32D192ED03ull ^ (static_cast<std::uint64_t>(seed) << 1);
  char steady = 0;
  for (std::size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const auto random = static_cast<std::uint32_t>(state >> 24);
    switch (i % 4) {
      case 0: bytes[i] = static_cast<char>(random); break;
      case 1:
      case 2: bytes[i] = static_cast<char>(random & 7); break;
      default:
        if (i % 4096 == 3) steady = static_cast<char>(random);
        bytes[i] = steady;
    }
  }
  return bytes;
}

// Text of many made-up words, the same for the same seed.
inline std::string WordText(std::size_t size, std::uint32_t seed) {
  std::string text;
  text.reserve(size + 16);
  std::uint32_t state = seed * 2654435761u + 7;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    // About 2000 words of two to seven letters, skewed towards the common ones.
    std::uint32_t word = (state >> 8) % 2048;
    word = word * word / 2048;
    const int letters = 2 + static_cast<int>(word % 6);
    for (int i = 0; i < letters; ++i) text += static_cast<char>('a' + (word * 7 + static_cast<std::uint32_t>(i) * 13) % 26);
    text += (state >> 28) == 0 ? '\n' : ' ';
  }
  text.resize(size);
  return text;
}

// Compressible text-like bytes, the same for the same seed.
inline std::string TextBytes(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"sorvo ", "patch ", "volume ", "level ", "texture ", "model ",
                                       "sound ", "\n",     "shader ", "map ",   "quest ",   "item "};
  std::string text;
  text.reserve(size);
  std::uint32_t state = seed * 2654435761u + 1;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += kWords[(state >> 16) % (sizeof(kWords) / sizeof(kWords[0]))];
  }
  text.resize(size);
  return text;
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// rwxr-xr-x, as a program is installed (7z keeps the bits in the archive).
inline void MarkProgram(const std::filesystem::path& path) {
  using std::filesystem::perms;
  std::filesystem::permissions(path, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                         perms::others_exec);
}

inline std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file ("f " + bytes), folder ("d") and link ("l " + target) under
// root, by relative name.
inline std::map<std::string, std::string> ReadTree(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  if (!std::filesystem::exists(root)) return tree;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    const std::string name = std::filesystem::relative(it->path(), root).string();
    if (it->is_symlink()) {
      tree[name] = "l " + std::filesystem::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[name] = "d";
    } else {
      tree[name] = "f " + ReadFileBytes(it->path());
    }
  }
  return tree;
}

// Flips one byte in the middle of an item that a volume stores without
// compression (level "0"), so that the item's checksum tells; false when
// the item's bytes are not found.
inline bool DamageStoredItem(const std::filesystem::path& volume, const std::string& itemBytes) {
  std::string bytes = ReadFileBytes(volume);
  const auto at = bytes.find(itemBytes.substr(itemBytes.size() / 2, 64));
  if (at == std::string::npos) return false;
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  WriteFileBytes(volume, bytes);
  return true;
}

class ArchiveBuilder {
 public:
  // Source tree in <folder>/source, archives in <folder>.
  explicit ArchiveBuilder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(source());
  }

  std::filesystem::path source() const { return folder_ / "source"; }

  void AddFile(const std::string& name, const std::string& bytes) { WriteFileBytes(source() / name, bytes); }
  void AddFolder(const std::string& name) { std::filesystem::create_directories(source() / name); }
  void AddLink(const std::string& name, const std::string& target) {
    std::filesystem::create_directories((source() / name).parent_path());
    std::filesystem::create_symlink(target, source() / name);
  }

  // The volume paths in order.
  std::vector<std::filesystem::path> Build(const std::string& name, const ArchiveOptions& options) const {
    const std::filesystem::path archive = folder_ / (name + ".7z");
    std::vector<std::string> args = {"7z", "a", "-bd", "-y", "-mx" + options.level,
                                     std::string("-ms=") + (options.solid ? "on" : "off")};
    if (!options.volumeSize.empty()) args.push_back("-v" + options.volumeSize);
    if (options.storeLinks) args.push_back("-snl");
    if (!options.literalNames.empty()) args.push_back("-spf");
    args.push_back(archive.string());
    if (options.literalNames.empty()) {
      args.push_back(".");
    } else {
      args.insert(args.end(), options.literalNames.begin(), options.literalNames.end());
    }
    if (RunQuietly(args, source()) != 0) throw std::runtime_error("7z a failed");

    std::vector<std::filesystem::path> volumes;
    if (options.volumeSize.empty()) {
      const std::filesystem::path renamed = folder_ / (name + ".zmpkg");
      std::filesystem::rename(archive, renamed);
      volumes.push_back(renamed);
      return volumes;
    }
    for (int number = 1;; ++number) {
      char suffix[16];
      std::snprintf(suffix, sizeof(suffix), ".%03d", number);
      const std::filesystem::path part = archive.string() + suffix;
      if (!std::filesystem::exists(part)) break;
      const std::filesystem::path renamed = folder_ / (name + ".zmpkg." + std::to_string(number));
      std::filesystem::rename(part, renamed);
      volumes.push_back(renamed);
    }
    if (volumes.empty()) throw std::runtime_error("7z made no volumes");
    return volumes;
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace zm::testing
