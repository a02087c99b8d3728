#include "Base/Http/ReceiveBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zm::http {
namespace {

std::string Pattern(std::size_t size, char seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + i * 31 % 251);
  return text;
}

// Pieces that stay on the heap, cross into a mapping of their own and grow
// it: the bytes stay what was appended, in order.
TEST(ReceiveBufferTest, KeepsEveryByteAcrossItsGrowth) {
  const std::vector<std::vector<std::size_t>> runs = {
      {},
      {1},
      {100, 0, 5000},
      {(2u << 20) - 1, 1, 1},
      {1u << 20, 1u << 20, 3u << 20, 7},
      {9u << 20},
      // Large enough for its pages to be faulted in ahead, across growths.
      {17u << 20, 1, 5u << 20, (40u << 20) + 3},
  };
  for (const auto& pieces : runs) {
    ReceiveBuffer buffer;
    std::string expected;
    char seed = 'a';
    for (const std::size_t size : pieces) {
      const std::string piece = Pattern(size, seed++);
      buffer.Append(piece.data(), piece.size());
      expected += piece;
    }
    EXPECT_EQ(buffer.size(), expected.size());
    EXPECT_TRUE(buffer.view() == expected);
    EXPECT_EQ(buffer.ToString(), expected);
  }
}

TEST(ReceiveBufferTest, ReservedRoomIsFilledInPlace) {
  for (const std::size_t reserved : {std::size_t{1000}, std::size_t{6} << 20}) {
    ReceiveBuffer buffer;
    buffer.Reserve(reserved);
    const std::string piece = Pattern(reserved / 4, 'k');
    buffer.Append(piece.data(), piece.size());
    const char* first = buffer.data();
    for (int i = 1; i < 4; ++i) buffer.Append(piece.data(), piece.size());
    // No byte moved: nothing was copied to a new place.
    EXPECT_EQ(buffer.data(), first);
    EXPECT_EQ(buffer.size(), piece.size() * 4);
  }
}

// Reserved room far larger than the bytes that come, as a lying length
// would ask for: the pages faulted in ahead stop at the window, and the
// buffer moves and goes while they are faulted in.
TEST(ReceiveBufferTest, ALargeReservationMovesAndGoesWhileFaultedIn) {
  for (const bool moved : {false, true}) {
    ReceiveBuffer buffer;
    buffer.Reserve(std::size_t{512} << 20);
    const std::string piece = Pattern(3u << 20, 'r');
    buffer.Append(piece.data(), piece.size());
    ReceiveBuffer taken(std::move(buffer));
    if (moved) {
      taken.Append(piece.data(), piece.size());
      EXPECT_EQ(taken.size(), 2 * piece.size());
      EXPECT_TRUE(taken.view().substr(piece.size()) == piece);
    }
    EXPECT_TRUE(taken.view().substr(0, piece.size()) == piece);
    taken.Clear();
    EXPECT_TRUE(taken.empty());
  }
}

TEST(ReceiveBufferTest, MovesAndClears) {
  ReceiveBuffer buffer;
  const std::string large = Pattern(3u << 20, 'm');
  buffer.Append(large.data(), large.size());
  ReceiveBuffer taken(std::move(buffer));
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_TRUE(taken.view() == large);
  ReceiveBuffer other;
  other.Append("small", 5);
  other = std::move(taken);
  EXPECT_TRUE(other.view() == large);
  other.Clear();
  EXPECT_TRUE(other.empty());
  other.Append("again", 5);
  EXPECT_EQ(other.ToString(), "again");
}

}  // namespace
}  // namespace zm::http
