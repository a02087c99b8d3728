#pragma once
// How the items of a non-solid archive are split among the extraction
// workers: runs of consecutive selected items whose unpacked sizes add up
// close to an equal share of the total.

#include <cstdint>
#include <deque>
#include <vector>

#include "Engines/Archive/ExtractItemInfo.h"

namespace zm::archive {

using Chunk = std::vector<std::uint32_t>;

// Target = ceil(total / threadCount). An item joins the current chunk when
// the chunk is empty, when it still fits the target, or when the chunk is
// below the target and overshooting it is closer than stopping short.
std::deque<Chunk> ChunkBySizeNearest(const std::vector<std::uint32_t>& selected,
                                     const std::vector<EXTRACT_ITEM_INFO>& items, std::int32_t threadCount);

}  // namespace zm::archive
