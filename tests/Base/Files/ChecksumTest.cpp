#include "Base/Files/Checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Base/Files/FileInfo.h"
#include "Base/Files/NativePath.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

std::vector<unsigned char> RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(size);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

std::uint32_t ZlibAdler(std::uint32_t sum, const unsigned char* data, std::size_t size) {
  return static_cast<std::uint32_t>(adler32(sum, data, static_cast<uInt>(size)));
}

std::uint32_t ZlibCrc(std::uint32_t sum, const unsigned char* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32(sum, data, static_cast<uInt>(size)));
}

TEST(ChecksumTest, StartsWhereZlibStarts) {
  EXPECT_EQ(kAdler32Initial, adler32(0, Z_NULL, 0));
  EXPECT_EQ(kCrc32Initial, crc32(0, Z_NULL, 0));
  EXPECT_EQ(Adler32(kAdler32Initial, nullptr, 0), 1u);
  EXPECT_EQ(Crc32(kCrc32Initial, nullptr, 0), 0u);
  // Known values: "123456789".
  const char* digits = "123456789";
  EXPECT_EQ(Crc32(kCrc32Initial, digits, 9), 0xCBF43926u);
  EXPECT_EQ(Adler32(kAdler32Initial, digits, 9), 0x091E01DEu);
}

// Lengths around the vector widths (the folding takes 256 bytes at a time,
// then 64 or 32, then 16) and Adler-32's reduction interval (5552 bytes),
// at every alignment, from fresh and from running sums.
constexpr std::size_t kLengths[] = {1,   2,   3,   7,    15,   16,   17,   31,   32,    33,        63,     64,
                                    65,  255, 256, 257,  271,  287,  288,  289,  303,   304,       319,    320,
                                    511, 512, 513, 527,  1023, 4096, 5551, 5552, 5553,  11104,     65536 + 7, 1 << 20};
constexpr std::size_t kOffsets = 8;
constexpr std::uint32_t kStarts[] = {0, 1, 0xFFFFFFFFu, 0x12345678u};

TEST(ChecksumTest, EqualsZlibOnRandomData) {
  const std::vector<unsigned char> bytes = RandomBytes((1 << 20) + 64, 15);
  for (const std::size_t length : kLengths) {
    for (std::size_t offset = 0; offset < kOffsets; ++offset) {
      const unsigned char* data = bytes.data() + offset;
      for (const std::uint32_t start : kStarts) {
        SCOPED_TRACE(std::to_string(length) + " bytes at " + std::to_string(offset) + " from " + std::to_string(start));
        ASSERT_EQ(Crc32(start, data, length), ZlibCrc(start, data, length));
        // An Adler-32 sum has two halves below 65521 each.
        const std::uint32_t adlerStart = (start & 0xFFFF) % 65521 | ((start >> 16) % 65521) << 16;
        ASSERT_EQ(Adler32(adlerStart, data, length), ZlibAdler(adlerStart, data, length));
      }
    }
  }
}

// Every CRC-32 path the processor has, not only the one Crc32 takes: the
// same values as zlib on every length and alignment, and a running CRC
// continued over pieces, large ones and ones around the folding's least
// input.
class Crc32PathTest : public ::testing::TestWithParam<Crc32Path> {};

TEST_P(Crc32PathTest, EqualsZlib) {
  const Crc32Path path = GetParam();
  if (!HaveCrc32Path(path)) GTEST_SKIP() << "this processor has no " << Crc32PathName(path);
  const std::vector<unsigned char> bytes = RandomBytes((1 << 20) + 64, 16);
  for (const std::size_t length : kLengths) {
    for (std::size_t offset = 0; offset < kOffsets; ++offset) {
      const unsigned char* data = bytes.data() + offset;
      for (const std::uint32_t start : kStarts) {
        SCOPED_TRACE(std::to_string(length) + " bytes at " + std::to_string(offset) + " from " + std::to_string(start));
        ASSERT_EQ(Crc32Along(path, start, data, length), ZlibCrc(start, data, length));
      }
    }
  }
  const std::vector<unsigned char> chained = RandomBytes(5 << 20, 5);
  std::mt19937 random(6);
  for (const std::size_t largest : {std::size_t{200000}, std::size_t{700}}) {
    SCOPED_TRACE("pieces below " + std::to_string(largest));
    std::uint32_t crc = kCrc32Initial;
    for (std::size_t done = 0; done < chained.size();) {
      const std::size_t piece = std::min<std::size_t>(chained.size() - done, random() % largest);
      crc = Crc32Along(path, crc, chained.data() + done, piece);
      done += piece;
    }
    EXPECT_EQ(crc, ZlibCrc(0, chained.data(), chained.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, Crc32PathTest, ::testing::ValuesIn(kCrc32Paths),
                         [](const ::testing::TestParamInfo<Crc32Path>& info) {
                           switch (info.param) {
                             case Crc32Path::Fold512:
                               return "Fold512";
                             case Crc32Path::Fold256:
                               return "Fold256";
                             case Crc32Path::Libdeflate:
                               break;
                           }
                           return "Libdeflate";
                         });

// Crc32 takes the fastest path the processor has, and another one only
// when told to and the processor has that.
TEST(ChecksumTest, Crc32TakesTheFastestPathTheProcessorHas) {
  const Crc32Path fastest = *std::find_if(std::begin(kCrc32Paths), std::end(kCrc32Paths), HaveCrc32Path);
  ASSERT_EQ(Crc32PathInUse(), fastest);
  EXPECT_TRUE(HaveCrc32Path(Crc32Path::Libdeflate));
  const std::vector<unsigned char> bytes = RandomBytes(4096 + 3, 17);
  const std::uint32_t expected = ZlibCrc(0, bytes.data() + 3, 4096);
  for (const Crc32Path path : kCrc32Paths) {
    SCOPED_TRACE(Crc32PathName(path));
    EXPECT_EQ(UseCrc32Path(path), HaveCrc32Path(path));
    EXPECT_EQ(Crc32PathInUse(), HaveCrc32Path(path) ? path : fastest);
    EXPECT_EQ(Crc32(kCrc32Initial, bytes.data() + 3, 4096), expected);
    UseCrc32Path(fastest);
  }
}

// The largest bytes push Adler-32's sums hardest; runs of zeros and of 0xFF
// and long inputs split at odd places must all agree.
TEST(ChecksumTest, EqualsZlibOnEdgeData) {
  const std::size_t size = 3 * 5552 + 1;
  const std::vector<unsigned char> ones(size, 0xFF);
  const std::vector<unsigned char> zeros(size, 0);
  for (const auto* data : {&ones, &zeros}) {
    EXPECT_EQ(Adler32(kAdler32Initial, data->data(), size), ZlibAdler(1, data->data(), size));
    EXPECT_EQ(Crc32(kCrc32Initial, data->data(), size), ZlibCrc(0, data->data(), size));
  }
  const std::vector<unsigned char> bytes = RandomBytes(5 << 20, 3);
  std::mt19937 random(4);
  std::uint32_t adler = kAdler32Initial;
  std::uint32_t crc = kCrc32Initial;
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t piece = std::min<std::size_t>(bytes.size() - done, random() % 200000);
    adler = Adler32(adler, bytes.data() + done, piece);
    crc = Crc32(crc, bytes.data() + done, piece);
    done += piece;
  }
  EXPECT_EQ(adler, ZlibAdler(1, bytes.data(), bytes.size()));
  EXPECT_EQ(crc, ZlibCrc(0, bytes.data(), bytes.size()));
}

// Whole files around the sizes of the read pieces and of the progress
// blocks: the same values as zlib over the whole file, and one progress
// call per block begun.
TEST(ChecksumTest, FilesOfEverySizeGiveZlibsValues) {
  testing::TempFolder temp;
  struct Progress {
    int calls = 0;
    float last = 0;
    static bool Callback(void* user, float fraction) {
      auto* self = static_cast<Progress*>(user);
      ++self->calls;
      self->last = fraction;
      return true;
    }
  };
  const std::size_t kMiB = 1 << 20;
  const std::size_t sizes[] = {0, 1, 4095, 64 << 10, (512 << 10) - 1, 512 << 10, (512 << 10) + 1, kMiB - 1, kMiB,
                               kMiB + 1, 2 * kMiB, 3 * kMiB + 17};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::vector<unsigned char> bytes = RandomBytes(size, static_cast<std::uint32_t>(size));
    const std::string path = temp / "data";
    testing::WriteBytes(path, std::string(bytes.begin(), bytes.end()));
    for (const std::uint32_t block : {1u, 2u}) {
      Progress progress;
      const ChecksumResult crc =
          ComputeFileChecksum(FromNativePath(path).c_str(), CHECKSUM_CRC32, block, Progress::Callback, &progress);
      EXPECT_EQ(crc.value, ZlibCrc(0, bytes.data(), size));
      EXPECT_TRUE(crc.Computed());
      EXPECT_EQ(progress.calls, static_cast<int>((size + block * kMiB - 1) / (block * kMiB)));
      if (size > 0) {
        EXPECT_FLOAT_EQ(progress.last, 1.0f);
      }
      const ChecksumResult adler = ComputeFileChecksum(FromNativePath(path).c_str(), CHECKSUM_ADLER32, block, nullptr,
                                                       nullptr);
      EXPECT_EQ(adler.value, ZlibAdler(1, bytes.data(), size));
    }
  }
}

// A progress callback may take a checksum of its own on the same thread;
// neither sum may see the other's bytes.
TEST(ChecksumTest, ANestedChecksumKeepsItsOwnBytes) {
  testing::TempFolder temp;
  const std::vector<unsigned char> outer = RandomBytes(3 << 20, 1);
  const std::vector<unsigned char> inner = RandomBytes(700 << 10, 2);
  testing::WriteBytes(temp / "outer", std::string(outer.begin(), outer.end()));
  testing::WriteBytes(temp / "inner", std::string(inner.begin(), inner.end()));
  struct Nested {
    String path;
    std::vector<std::uint32_t> sums;
    static bool Callback(void* user, float) {
      auto* self = static_cast<Nested*>(user);
      self->sums.push_back(ComputeFileChecksum(self->path.c_str(), CHECKSUM_CRC32, 1, nullptr, nullptr).value);
      return true;
    }
  } nested{FromNativePath(temp / "inner"), {}};
  const ChecksumResult result =
      ComputeFileChecksum(FromNativePath(temp / "outer").c_str(), CHECKSUM_CRC32, 1, Nested::Callback, &nested);
  EXPECT_EQ(result.value, ZlibCrc(0, outer.data(), outer.size()));
  EXPECT_EQ(nested.sums, std::vector<std::uint32_t>(3, ZlibCrc(0, inner.data(), inner.size())));
}

}  // namespace
}  // namespace zm::utils
