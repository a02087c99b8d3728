// Checksums at the page-cache limit: CRC-32 and Adler-32 of many small
// cached files and of a few large ones, against the bound of the same work,
// read loops that read the same files through a 1 MiB buffer and compute
// nothing, from the same warm cache, as many loops as our threads. Also
// each CRC-32 path the processor has against zlib's on the same bytes in
// memory. `--crc32-path=fold512|fold256|libdeflate` makes the checksums
// take that path instead of the fastest, to measure a slower processor's.

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

#include "Base/Files/Checksum.h"
#include "Base/Files/ChecksumReadAhead.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/NativePath.h"
#include "support/BenchSupport.h"
#include "support/Rotation.h"

namespace {

using namespace zm::bench;

constexpr std::size_t kMemoryBytes = 64 << 20;
constexpr int kMemoryPasses = 16;
// The read-ahead's piece.
constexpr std::size_t kCachedPiece = 256 << 10;
constexpr int kSmallFiles = 4000;
constexpr int kLargeFiles = 4;
constexpr std::uint64_t kLargeFile = std::uint64_t{256} << 20;
constexpr int kRounds = 5;

volatile std::uint32_t g_sink;

// The files of a set, as our checksums and the read loop name them.
struct FileSet {
  std::vector<zm::String> names;
  std::vector<std::string> paths;
  std::uint64_t bytes = 0;

  void Add(const fs::path& path, std::uint64_t size) {
    names.push_back(zm::utils::FromNativePath(path.string()));
    paths.push_back(path.string());
    bytes += size;
  }
};

// Every file of the set summed in turn while the next ones are read and
// summed ahead: the way an integrity check sums a game folder, on the
// threads the drive gets.
bool OursReadAhead(const FileSet& set, int kind, std::uint32_t workers) {
  zm::utils::ChecksumReadAhead readAhead(kind, 2, workers);
  for (const std::string& path : set.paths)
    readAhead.Add([&path] { return zm::platform::FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); });
  for (std::size_t i = 0; i < set.paths.size(); ++i) {
    const std::optional<zm::utils::ChecksumResult> result = readAhead.Next(nullptr, nullptr);
    if (!result || !result->Computed()) return false;
    g_sink = result->value;
  }
  return true;
}

// One file at a time through the single-file call.
bool OursOneByOne(const FileSet& set, int kind) {
  for (const zm::String& name : set.names) {
    const zm::utils::ChecksumResult result = zm::utils::ComputeFileChecksum(name.c_str(), kind, 2, nullptr, nullptr);
    if (!result.Computed()) return false;
    g_sink = result.value;
  }
  return true;
}

using zm::utils::Crc32Path;

// The switch's name for a path.
const char* SwitchName(Crc32Path path) {
  switch (path) {
    case Crc32Path::Fold512:
      return "fold512";
    case Crc32Path::Fold256:
      return "fold256";
    case Crc32Path::Libdeflate:
      break;
  }
  return "libdeflate";
}

// The path `--crc32-path=<name>` names; nothing without the switch.
std::optional<Crc32Path> ForcedPath(int argc, char** argv) {
  const char* const prefix = "--crc32-path=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) != 0)
      throw std::runtime_error(std::string("unknown argument ") + argv[i]);
    for (const Crc32Path path : zm::utils::kCrc32Paths)
      if (std::strcmp(argv[i] + std::strlen(prefix), SwitchName(path)) == 0) return path;
    throw std::runtime_error(std::string("no such CRC-32 path: ") + argv[i]);
  }
  return std::nullopt;
}

void PrintProcessor() {
#if defined(__x86_64__)
  std::printf("processor: avx2 %s, avx512f %s, avx512vl %s, vpclmulqdq %s, pclmul %s\n",
              __builtin_cpu_supports("avx2") ? "yes" : "no", __builtin_cpu_supports("avx512f") ? "yes" : "no",
              __builtin_cpu_supports("avx512vl") ? "yes" : "no", __builtin_cpu_supports("vpclmulqdq") ? "yes" : "no",
              __builtin_cpu_supports("pclmul") ? "yes" : "no");
#endif
}

struct Compared {
  double ratio;
  Series ours;
  Series loop;
};

// The read loop on as many threads, each taking the next file into a
// 1 MiB buffer of its own, as each of our threads has its own: ReadLoop's
// one buffer, written by every loop at once, would slow the loops down.
bool ReadLoops(const FileSet& set, std::uint32_t threads) {
  if (threads <= 1) return ReadLoop(set.paths);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> loops;
  for (std::uint32_t t = 0; t < threads; ++t)
    loops.emplace_back([&] {
      std::vector<char> buffer(1 << 20);
      for (std::size_t i = next++; i < set.paths.size(); i = next++) {
        const int fd = ::open(set.paths[i].c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t got = fd < 0 ? -1 : 0;
        while (fd >= 0 && (got = ::read(fd, buffer.data(), buffer.size())) > 0) {
        }
        if (fd >= 0) ::close(fd);
        if (got < 0) ok = false;
      }
    });
  for (std::thread& loop : loops) loop.join();
  return ok;
}

Compared AgainstReadLoop(const FileSet& set, const std::string& name, const std::function<bool()>& ours,
                         std::uint32_t loopThreads = 1) {
  Compared compared{0, Series{name},
                    Series{loopThreads == 1 ? std::string("read loop, 1 MiB, nothing computed")
                                            : "read loops, " + std::to_string(loopThreads) + " threads"}};
  compared.ratio = Alternate(kRounds, compared.ours, compared.loop, [] {}, ours,
                             [&] { return ReadLoops(set, loopThreads); });
  return compared;
}

void Print(const std::string& title, const FileSet& set, const std::vector<const Compared*>& results) {
  PrintHeader(title);
  for (const Compared* compared : results) {
    PrintSeries(compared->ours, set.bytes);
    PrintSeries(compared->loop, set.bytes);
    std::printf("  %-34s %.2f of the read loop (median of the rounds' ratios)\n", "", compared->ratio);
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    using zm::utils::HaveCrc32Path;
    const Crc32Path fastest = zm::utils::Crc32PathInUse();
    const std::optional<Crc32Path> forced = ForcedPath(argc, argv);
    if (forced && !zm::utils::UseCrc32Path(*forced))
      throw std::runtime_error(std::string("this processor has no ") + zm::utils::Crc32PathName(*forced));
    const Crc32Path inUse = zm::utils::Crc32PathInUse();
    PrintLoad("before");
    PrintProcessor();
    std::printf("CRC-32 path: %s (%s)\n", zm::utils::Crc32PathName(inUse),
                forced ? (std::string("forced; the dispatch picks ") + zm::utils::Crc32PathName(fastest)).c_str()
                       : "the dispatch's pick");
    std::printf("Checksums, %d rounds, contenders alternating\n", kRounds);

    // The sums alone, on bytes already in memory: every CRC-32 path the
    // processor has and zlib's in turn.
    std::vector<unsigned char> bytes(kMemoryBytes);
    std::uint64_t state = 7;
    FillRandom(bytes.data(), bytes.size(), state);
    const auto zlibCrcOf = [&] { return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))); };
    if (zm::utils::Crc32(0, bytes.data(), bytes.size()) != zlibCrcOf() ||
        zm::utils::Adler32(1, bytes.data(), bytes.size()) != adler32(1, bytes.data(), static_cast<uInt>(bytes.size())))
      throw std::runtime_error("the sums differ from zlib's");
    const std::uint64_t memoryTotal = std::uint64_t{kMemoryBytes} * kMemoryPasses;
    Series zlibCrc{"CRC-32, zlib"};
    std::vector<Crc32Path> paths;
    std::vector<Series> pathSeries;
    for (const Crc32Path path : zm::utils::kCrc32Paths) {
      if (!HaveCrc32Path(path)) continue;
      if (zm::utils::Crc32Along(path, 0, bytes.data(), bytes.size()) != zlibCrcOf())
        throw std::runtime_error(std::string(zm::utils::Crc32PathName(path)) + " differs from zlib");
      paths.push_back(path);
      pathSeries.emplace_back(std::string("CRC-32, ") + zm::utils::Crc32PathName(path));
    }
    std::vector<Contender> contenders{{&zlibCrc, [&] {
                                         for (int pass = 0; pass < kMemoryPasses; ++pass) g_sink = zlibCrcOf();
                                         return true;
                                       }}};
    for (std::size_t i = 0; i < paths.size(); ++i)
      contenders.push_back({&pathSeries[i], [&, path = paths[i]] {
                              for (int pass = 0; pass < kMemoryPasses; ++pass)
                                g_sink = zm::utils::Crc32Along(path, 0, bytes.data(), bytes.size());
                              return true;
                            }});
    Rotate(kRounds, contenders, [] {});
    // The same paths on a piece that stays in the core's cache, the way the
    // checksums sum what a read just brought: the cost a read pays on top.
    std::vector<Series> cachedSeries;
    for (const Crc32Path path : paths) cachedSeries.emplace_back(std::string("CRC-32, ") + zm::utils::Crc32PathName(path));
    std::vector<Contender> cached;
    for (std::size_t i = 0; i < paths.size(); ++i)
      cached.push_back({&cachedSeries[i], [&, path = paths[i]] {
                          for (std::uint64_t done = 0; done < memoryTotal; done += kCachedPiece)
                            g_sink = zm::utils::Crc32Along(path, 0, bytes.data(), kCachedPiece);
                          return true;
                        }});
    Rotate(kRounds, cached, [] {});
    const auto seriesOf = [&](Crc32Path path) -> const Series* {
      for (std::size_t i = 0; i < paths.size(); ++i)
        if (paths[i] == path) return &pathSeries[i];
      return nullptr;
    };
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
    PrintSeries(zlibCrc, memoryTotal);
    for (const Series& series : pathSeries) PrintSeries(series, memoryTotal);
    PrintSeries(oursAdler, memoryTotal);
    PrintSeries(zlibAdler, memoryTotal);
    PrintHeader("the same " + std::to_string(memoryTotal >> 20) + " MiB as " + std::to_string(kCachedPiece >> 10) +
                " KiB summed again and again, in the core's cache");
    for (const Series& series : cachedSeries) PrintSeries(series, memoryTotal);
    for (std::size_t i = 0; i < paths.size(); ++i)
      std::printf("  %s against zlib: %.2f%s\n", zm::utils::Crc32PathName(paths[i]),
                  MedianRatio(zlibCrc, pathSeries[i]), paths[i] == inUse ? " (in use)" : "");
    std::printf("  Adler-32 against zlib: %.2f (no target)\n", adlerRatio);

    BenchFolder folder;
    // Many small files, 4 KiB to 512 KiB each, as a game's small files go.
    const fs::path smallFolder = folder / "small";
    fs::create_directories(smallFolder);
    FileSet small;
    for (int i = 0; i < kSmallFiles; ++i) {
      const std::uint64_t size = 4096 + (static_cast<std::uint64_t>(i) * 2654435761u % 128) * 4096;
      const fs::path path = smallFolder / ("file" + std::to_string(i) + ".dat");
      WriteRandomFile(path, size, 100 + i);
      small.Add(path, size);
    }
    // A few large ones.
    FileSet large;
    for (int i = 0; i < kLargeFiles; ++i) {
      const fs::path path = folder / ("large" + std::to_string(i) + ".bin");
      WriteRandomFile(path, kLargeFile, 11 + i);
      large.Add(path, kLargeFile);
    }
    for (const FileSet* set : {&small, &large})
      for (const std::string& path : set->paths) Warm(path);

    using zm::utils::CHECKSUM_ADLER32;
    using zm::utils::CHECKSUM_CRC32;
    // Like against like: our threads against as many read loops. A large
    // file's call reads and sums its parts on the same pool.
    const std::uint32_t workers = zm::utils::ChecksumReadAhead::WorkersForDrive();
    const std::string pool = std::to_string(workers) + (workers == 1 ? " thread" : " threads");
    const Compared smallCrc = AgainstReadLoop(
        small, "CRC-32, " + pool, [&] { return OursReadAhead(small, CHECKSUM_CRC32, workers); }, workers);
    const Compared smallAdler = AgainstReadLoop(
        small, "Adler-32, " + pool, [&] { return OursReadAhead(small, CHECKSUM_ADLER32, workers); }, workers);
    const Compared smallOneThread =
        AgainstReadLoop(small, "CRC-32, 1 thread", [&] { return OursReadAhead(small, CHECKSUM_CRC32, 1); });
    const Compared smallOneByOne =
        AgainstReadLoop(small, "CRC-32, one file per call", [&] { return OursOneByOne(small, CHECKSUM_CRC32); });
    const Compared largeCrc = AgainstReadLoop(
        large, "CRC-32, one file per call, " + pool, [&] { return OursOneByOne(large, CHECKSUM_CRC32); }, workers);
    const Compared largeAdler = AgainstReadLoop(
        large, "Adler-32, one file per call, " + pool, [&] { return OursOneByOne(large, CHECKSUM_ADLER32); },
        workers);
    Print(std::to_string(kSmallFiles) + " cached files, " + std::to_string(small.bytes >> 20) + " MiB", small,
          {&smallCrc, &smallAdler, &smallOneThread, &smallOneByOne});
    Print(std::to_string(kLargeFiles) + " cached files of " + std::to_string(kLargeFile >> 20) + " MiB", large,
          {&largeCrc, &largeAdler});
    std::printf("one against one: CRC-32 on 1 thread %.2f, one file per call %.2f of one read loop (no target)\n",
                smallOneThread.ratio, smallOneByOne.ratio);
    PrintLoad("after");

    std::printf("the ratios below: CRC-32 along %s; our %s against as many read loops\n",
                zm::utils::Crc32PathName(inUse), pool.c_str());
    PrintRatio("crc32-vs-zlib", MedianRatio(zlibCrc, *seriesOf(inUse)), "2.0");
    const Series* fold256 = seriesOf(Crc32Path::Fold256);
    const Series* libdeflate = seriesOf(Crc32Path::Libdeflate);
    if (fold256 && libdeflate) PrintRatio("crc32-fold256-vs-libdeflate", MedianRatio(*libdeflate, *fold256), "2.0");
    PrintRatio("checksum-crc32-vs-read", smallCrc.ratio, "0.9");
    PrintRatio("checksum-adler32-vs-read", smallAdler.ratio, "0.9");
    PrintRatio("checksum-crc32-large-vs-read", largeCrc.ratio, "0.9");
    PrintRatio("checksum-adler32-large-vs-read", largeAdler.ratio, "0.9");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "checksum benchmark: %s\n", e.what());
    return 1;
  }
}
