// Checksums: our CRC-32 against zlib's on the same bytes in memory, a whole
// cached file through ComputeFileChecksum against a zlib read loop, and the
// checksum of every file of a folder of small files against `cat` of the
// same files to /dev/null (warm cache): a check must go as fast as reading.

#include <zlib.h>

#include "Base/Files/Checksum.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/NativePath.h"
#include "support/BenchSupport.h"

namespace {

using namespace zm::bench;

constexpr std::size_t kMemoryBytes = 64 << 20;
constexpr int kMemoryPasses = 16;
constexpr std::uint64_t kLargeFile = std::uint64_t{1} << 30;
constexpr int kSmallFiles = 4000;
constexpr int kRounds = 5;

volatile std::uint32_t g_sink;

bool ZlibFileLoop(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<unsigned char> buffer(2 << 20);
  uLong sum = crc32(0L, Z_NULL, 0);
  ssize_t got = 0;
  while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) sum = crc32(sum, buffer.data(), static_cast<uInt>(got));
  ::close(fd);
  g_sink = static_cast<std::uint32_t>(sum);
  return got == 0;
}

// What reading alone costs: every file read to its end through one buffer
// that stays in place, nothing computed.
bool ReadOnly(const std::vector<std::string>& paths) {
  static std::vector<char> buffer(128 << 10);
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
    }
    ::close(fd);
    if (got < 0) return false;
  }
  return true;
}

bool Ours(const std::vector<zm::String>& paths, int kind) {
  for (const zm::String& path : paths) {
    const zm::utils::ChecksumResult result = zm::utils::ComputeFileChecksum(path.c_str(), kind, 2, nullptr, nullptr);
    if (!result.Computed()) return false;
    g_sink = result.value;
  }
  return true;
}

}  // namespace

int main() {
  try {
    std::printf("Checksums, %d rounds, contenders alternating\n", kRounds);

    // The sum alone, on bytes already in memory.
    std::vector<unsigned char> bytes(kMemoryBytes);
    std::uint64_t state = 7;
    FillRandom(bytes.data(), bytes.size(), state);
    if (zm::utils::Crc32(0, bytes.data(), bytes.size()) != crc32(0, bytes.data(), static_cast<uInt>(bytes.size())) ||
        zm::utils::Adler32(1, bytes.data(), bytes.size()) != adler32(1, bytes.data(), static_cast<uInt>(bytes.size())))
      throw std::runtime_error("the sums differ from zlib's");
    const std::uint64_t memoryTotal = std::uint64_t{kMemoryBytes} * kMemoryPasses;
    Series oursCrc{"CRC-32, ours"};
    Series zlibCrc{"CRC-32, zlib"};
    const double crcRatio = Alternate(
        kRounds, oursCrc, zlibCrc, [] {},
        [&] {
          for (int pass = 0; pass < kMemoryPasses; ++pass) g_sink = zm::utils::Crc32(0, bytes.data(), bytes.size());
          return true;
        },
        [&] {
          for (int pass = 0; pass < kMemoryPasses; ++pass)
            g_sink = static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
          return true;
        });
    Series oursAdler{"Adler-32, ours"};
    Series zlibAdler{"Adler-32, zlib"};
    const double adlerRatio = Alternate(
        kRounds, oursAdler, zlibAdler, [] {},
        [&] {
          for (int pass = 0; pass < kMemoryPasses; ++pass) g_sink = zm::utils::Adler32(1, bytes.data(), bytes.size());
          return true;
        },
        [&] {
          for (int pass = 0; pass < kMemoryPasses; ++pass)
            g_sink = static_cast<std::uint32_t>(adler32(1, bytes.data(), static_cast<uInt>(bytes.size())));
          return true;
        });
    PrintHeader("sums of " + std::to_string(memoryTotal >> 20) + " MiB in memory");
    PrintSeries(oursCrc, memoryTotal);
    PrintSeries(zlibCrc, memoryTotal);
    PrintSeries(oursAdler, memoryTotal);
    PrintSeries(zlibAdler, memoryTotal);
    std::printf("  Adler-32 against zlib: %.2f (no target)\n", adlerRatio);

    BenchFolder folder;
    // One large cached file.
    const fs::path large = folder / "large.bin";
    WriteRandomFile(large, kLargeFile, 11);
    Warm(large);
    const std::vector<zm::String> largeOnly{zm::utils::FromNativePath(large.string())};
    Series oursLarge{"ComputeFileChecksum CRC-32"};
    Series zlibLarge{"read + zlib crc32 loop"};
    const double largeRatio = Alternate(
        kRounds, oursLarge, zlibLarge, [] {}, [&] { return Ours(largeOnly, zm::utils::CHECKSUM_CRC32); },
        [&] { return ZlibFileLoop(large); });
    PrintHeader("CRC-32 of a cached " + std::to_string(kLargeFile >> 20) + " MiB file");
    PrintSeries(oursLarge, kLargeFile);
    PrintSeries(zlibLarge, kLargeFile);
    std::printf("  against the zlib loop: %.2f (no target)\n", largeRatio);
    fs::remove(large);

    // A folder of small files, 4 KiB to 512 KiB each.
    const fs::path small = folder / "small";
    fs::create_directories(small);
    std::vector<zm::String> paths;
    std::vector<std::string> cat{"cat"};
    std::uint64_t smallTotal = 0;
    for (int i = 0; i < kSmallFiles; ++i) {
      const std::uint64_t size = 4096 + (static_cast<std::uint64_t>(i) * 2654435761u % 128) * 4096;
      const fs::path path = small / ("file" + std::to_string(i) + ".dat");
      WriteRandomFile(path, size, 100 + i);
      Warm(path);
      paths.push_back(zm::utils::FromNativePath(path.string()));
      cat.push_back(path.string());
      smallTotal += size;
    }
    Series oursSmall{"ComputeFileChecksum CRC-32"};
    Series oursSmallAdler{"ComputeFileChecksum Adler-32"};
    Series catSmall{"cat > /dev/null"};
    const double readRatio = Alternate(
        kRounds, oursSmall, catSmall, [] {}, [&] { return Ours(paths, zm::utils::CHECKSUM_CRC32); },
        [&] { return Run(cat); });
    // cat allocates and frees its buffer for every file, which some
    // machines make slow; a read loop in this process is the harder bound.
    const std::vector<std::string> names(cat.begin() + 1, cat.end());
    Series readSmall{"read loop, nothing computed"};
    const double readOnlyRatio = Alternate(
        kRounds, oursSmallAdler, readSmall, [] {}, [&] { return Ours(paths, zm::utils::CHECKSUM_ADLER32); },
        [&] { return ReadOnly(names); });
    Series oursSmallAgain{"ComputeFileChecksum CRC-32"};
    Series readSmallAgain{"read loop, nothing computed"};
    const double readOnlyRatioCrc = Alternate(
        kRounds, oursSmallAgain, readSmallAgain, [] {}, [&] { return Ours(paths, zm::utils::CHECKSUM_CRC32); },
        [&] { return ReadOnly(names); });
    PrintHeader(std::to_string(kSmallFiles) + " cached files, " + std::to_string(smallTotal >> 20) + " MiB");
    PrintSeries(oursSmall, smallTotal);
    PrintSeries(catSmall, smallTotal);
    PrintSeries(oursSmallAdler, smallTotal);
    PrintSeries(oursSmallAgain, smallTotal);
    PrintSeries(readSmall, smallTotal);
    std::printf("  against the read loop: Adler-32 %.2f, CRC-32 %.2f (no target)\n", readOnlyRatio, readOnlyRatioCrc);

    std::printf("ratio: crc32-vs-zlib %.2f (target 2.0)\n", crcRatio);
    std::printf("ratio: checksum-vs-read %.2f (target 0.9)\n", readRatio);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "checksum benchmark: %s\n", e.what());
    return 1;
  }
}
