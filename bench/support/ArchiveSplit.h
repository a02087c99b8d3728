#pragma once
// The items of an archive split among several extraction workers the way
// the engine splits them, as one list of item names per worker, so that as
// many `7z x` processes can each extract one worker's share.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engines/Archive/ChunkPlan.h"
#include "Engines/Archive/detail/Handle.h"

namespace zm::bench {

struct ArchiveShare {
  std::vector<std::string> names;  // as the archive stores them
  std::uint64_t bytes = 0;
};

// The engine's chunks of the archive's files; each chunk goes to the share
// with the fewest bytes so far, as a chunk goes to the worker free first.
inline std::vector<ArchiveShare> SplitLikeEngine(const std::vector<std::filesystem::path>& volumes,
                                                 std::int32_t workers) {
  std::vector<String> names;
  for (const std::filesystem::path& volume : volumes) names.emplace_back(volume.c_str());
  auto handle = std::make_shared<archive::Handle>();
  const String destination(std::filesystem::temp_directory_path().c_str());
  if (handle->Open(names, destination, nullptr) != win32::S_OK || handle->ReadExtractInfo() != win32::S_OK)
    throw std::runtime_error("cannot open " + volumes.front().string());
  const archive::Handle::Items& items = *handle->GetItems();
  std::vector<std::uint32_t> selected;
  for (const auto& item : items) {
    if (!item.isDirectory) selected.push_back(item.index);
  }
  std::vector<ArchiveShare> shares(static_cast<std::size_t>(workers));
  for (const archive::Chunk& chunk : archive::ChunkBySizeNearest(selected, items, workers)) {
    ArchiveShare* least = &shares.front();
    for (ArchiveShare& share : shares) {
      if (share.bytes < least->bytes) least = &share;
    }
    for (const std::uint32_t index : chunk) {
      least->names.push_back(items[index].path.ToUtf8());
      least->bytes += items[index].size;
    }
  }
  return shares;
}

// One name a line, as `7z x <archive> @<list>` reads it.
inline void WriteNameList(const std::filesystem::path& path, const std::vector<std::string>& names) {
  std::ofstream list(path, std::ios::binary);
  for (const std::string& name : names) list << name << '\n';
  if (!list) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace zm::bench
