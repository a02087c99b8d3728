// Copies within one disk folder: SysCopyFile of a 1 GiB file against `cp`,
// and of a folder of 4000 small files against `cp -r`. The sources are in
// the page cache; what a run leaves dirty is written out before the next
// run starts, so neither contender pays for the other's write-back.

#include "Base/Files/FileOperations.h"
#include "Base/Files/NativePath.h"
#include "support/BenchSupport.h"

namespace {

using namespace zm::bench;

constexpr std::uint64_t kLargeFile = std::uint64_t{1} << 30;
constexpr int kSmallFiles = 4000;
constexpr int kRounds = 7;

bool Copy(const fs::path& source, const fs::path& target) {
  const zm::String from = zm::utils::FromNativePath(source.string());
  const zm::String to = zm::utils::FromNativePath(target.string());
  return zm::utils::SysCopyFile(from.c_str(), to.c_str());
}

double Compare(const fs::path& source, const fs::path& target, const fs::path& cleanUp, std::uint64_t bytes,
               const std::vector<std::string>& cp, const std::string& title) {
  Series ours{"SysCopyFile"};
  Series tool{cp[0] + (cp.size() > 3 ? " " + cp[1] : std::string())};
  const double ratio = Alternate(
      kRounds, ours, tool, Clearing(cleanUp), [&] { return Copy(source, target); }, [&] { return Run(cp); });
  Clearing(cleanUp)();
  PrintHeader(title);
  PrintSeries(ours, bytes);
  PrintSeries(tool, bytes);
  return ratio;
}

}  // namespace

int main() {
  try {
    BenchFolder folder;
    std::printf("Copies in %s%s, %d rounds, contenders alternating\n", folder.path().c_str(),
                IsTmpfs(folder.path()) ? " (tmpfs)" : "", kRounds);

    const fs::path large = folder / "large.bin";
    WriteRandomFile(large, kLargeFile, 21);
    Warm(large);
    const fs::path largeCopy = folder / "large-copy.bin";
    const double largeRatio = Compare(large, largeCopy, largeCopy, kLargeFile, {"cp", large, largeCopy},
                                      "one " + std::to_string(kLargeFile >> 20) + " MiB file");
    fs::remove(large);

    // 4000 files of 4 KiB to 512 KiB in 10 sub-folders.
    const fs::path small = folder / "small";
    std::uint64_t smallTotal = 0;
    for (int i = 0; i < kSmallFiles; ++i) {
      const fs::path sub = small / ("part" + std::to_string(i % 10));
      fs::create_directories(sub);
      const std::uint64_t size = 4096 + (static_cast<std::uint64_t>(i) * 2654435761u % 128) * 4096;
      const fs::path path = sub / ("file" + std::to_string(i) + ".dat");
      WriteRandomFile(path, size, 200 + i);
      Warm(path);
      smallTotal += size;
    }
    const fs::path into = folder / "into";
    fs::create_directories(into);
    const double smallRatio =
        Compare(small, into, into / "small", smallTotal, {"cp", "-r", small, into},
                std::to_string(kSmallFiles) + " files, " + std::to_string(smallTotal >> 20) + " MiB");

    std::printf("ratio: copy-vs-cp-large-file %.2f (target 1.0)\n", largeRatio);
    std::printf("ratio: copy-vs-cp-small-files %.2f (target 1.0)\n", smallRatio);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "copy benchmark: %s\n", e.what());
    return 1;
  }
}
