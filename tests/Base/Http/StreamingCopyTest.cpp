#include "Base/Http/StreamingCopy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace zm::http {
namespace {

// Every length around the streamed path's edges, from and to every
// alignment: the bytes arrive in order and nothing beside them changes.
TEST(StreamingCopyTest, CopiesEveryLengthAndAlignmentExactly) {
  constexpr std::size_t kMost = 4096 + 200;
  std::vector<char> source(kMost + 64);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 131 + 7);
  for (const std::size_t size : {0, 1, 15, 16, 63, 64, 255, 256, 257, 319, 320, 1000, 4096, 4096 + 77}) {
    for (std::size_t toOffset = 0; toOffset < 16; ++toOffset) {
      for (const std::size_t fromOffset : {0, 1, 8, 15}) {
        std::vector<char> target(kMost + 64, '\x5a');
        StreamingCopy(target.data() + 16 + toOffset, source.data() + fromOffset, size);
        for (std::size_t i = 0; i < target.size(); ++i) {
          const bool inside = i >= 16 + toOffset && i < 16 + toOffset + size;
          const char expected = inside ? source[fromOffset + i - 16 - toOffset] : '\x5a';
          ASSERT_EQ(target[i], expected) << "size " << size << ", to +" << toOffset << ", from +" << fromOffset
                                         << ", byte " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zm::http
