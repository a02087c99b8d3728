#include "Base/Files/Checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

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

// Lengths around the vector widths (the wide CRC folds 256, 64 and 16
// bytes at a time) and Adler-32's reduction interval (5552 bytes), at every alignment, from fresh and from running sums.
TEST(ChecksumTest, EqualsZlibOnRandomData) {
  const std::vector<unsigned char> bytes = RandomBytes((1 << 20) + 64, 15);
  const std::size_t lengths[] = {1,   2,   3,   7,   15,   16,   17,   31,   32,   33,    63,        64,     65,
                                 255, 256, 257, 271, 319,  320,  511,  512,  513,  527,   1023,      4096,   5551,
                                 5552, 5553, 11104, 65536 + 7, 1 << 20};
  const std::uint32_t starts[] = {0, 1, 0xFFFFFFFFu, 0x12345678u};
  for (const std::size_t length : lengths) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      const unsigned char* data = bytes.data() + offset;
      for (const std::uint32_t start : starts) {
        SCOPED_TRACE(std::to_string(length) + " bytes at " + std::to_string(offset) + " from " + std::to_string(start));
        ASSERT_EQ(Crc32(start, data, length), ZlibCrc(start, data, length));
        // An Adler-32 sum has two halves below 65521 each.
        const std::uint32_t adlerStart = (start & 0xFFFF) % 65521 | ((start >> 16) % 65521) << 16;
        ASSERT_EQ(Adler32(adlerStart, data, length), ZlibAdler(adlerStart, data, length));
      }
    }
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
