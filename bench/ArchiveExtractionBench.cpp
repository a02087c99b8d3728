// Extraction of a non-solid multi-volume archive of about 200 MB of mixed
// files (incompressible blobs, binary assets, text): the engine with one
// and with four workers against `7z x` on the same archive. The three run
// in turn, round after round, each into an empty folder; the figures are
// medians over the rounds and the ratio is the median of the rounds' ratios,
// so a machine whose speed drifts during the run still compares fairly.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Base/Files/LauncherPaths.h"
#include "Engines/Archive/ArchiveProcessingInfo.h"
#include "Engines/Archive/ExtractChunked.h"
#include "Engines/Archive/detail/Handle.h"
#include "support/ArchiveBuilder.h"

namespace {

namespace fs = std::filesystem;
using zm::String;
using zm::testing::ArchiveBuilder;

constexpr int kRounds = 5;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double CpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Contender {
  const char* name;
  std::function<bool()> run;
  // Whose processor time the run spends: this process, or its children.
  int who;
  std::vector<double> seconds;
  std::vector<double> cpu;
};

// One timed run into an empty folder; false when it failed.
bool Measure(Contender& contender, const fs::path& out) {
  std::error_code ignored;
  fs::remove_all(out, ignored);
  const double cpuBefore = CpuSeconds(contender.who);
  const auto start = std::chrono::steady_clock::now();
  if (!contender.run()) return false;
  contender.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  contender.cpu.push_back(CpuSeconds(contender.who) - cpuBefore);
  return true;
}

std::uint64_t MakeFiles(ArchiveBuilder& builder) {
  // From 64 KB to about 2 MB each: 3 in 10 incompressible, 4 binary assets
  // that pack to about half, 3 text.
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; total < 200u << 20; ++i) {
    const std::size_t size = (64u << 10) + (i * 7919u % 31u) * (64u << 10);
    const std::string name = "data/part" + std::to_string(i % 9) + "/file" + std::to_string(i);
    if (i % 10 < 3) {
      builder.AddFile(name + ".bin", zm::testing::RandomBytes(size, i));
    } else if (i % 10 < 7) {
      builder.AddFile(name + ".dat", zm::testing::BinaryBytes(size, i));
    } else {
      builder.AddFile(name + ".txt", zm::testing::WordText(size, i));
    }
    total += size;
  }
  return total;
}

bool Extract(const std::vector<fs::path>& volumes, const fs::path& destination, std::int32_t workers) {
  std::vector<String> names;
  for (const fs::path& volume : volumes) names.emplace_back(volume.c_str());
  auto handle = std::make_shared<zm::archive::Handle>();
  if (handle->Open(names, String(destination.c_str()), nullptr) != zm::win32::S_OK) return false;
  if (handle->ReadExtractInfo() != zm::win32::S_OK) return false;
  std::vector<std::uint32_t> selected;
  for (const auto& item : *handle->GetItems()) {
    if (!item.isDirectory) selected.push_back(item.index);
  }
  auto info = std::make_shared<zm::archive::ArchiveProcessingInfo>(selected, false);
  zm::archive::ExtractionSeams seams;
  seams.threadCount = workers;
  return zm::archive::ExtractChunked(names, String(destination.c_str()), info, handle, seams) == zm::win32::S_OK;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "zmbench-archive-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  const fs::path game = root / "game";
  fs::create_directories(game / "UpdatesData" / "temp");
  zm::utils::LauncherPaths::Instance().Init(String(game.c_str()).c_str(), L"SorvoLauncher");

  ArchiveBuilder builder(root / "archive");
  const std::uint64_t bytes = MakeFiles(builder);
  zm::testing::ArchiveOptions options;
  options.volumeSize = "50m";
  std::printf("making a non-solid archive of %.1f MB of mixed files with the 7z tool...\n", bytes / 1048576.0);
  std::fflush(stdout);
  const std::vector<fs::path> volumes = builder.Build("patch", options);
  // The tool finds the volumes by its own names.
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "tool.7z.%03zu", i + 1);
    fs::create_symlink(volumes[i], root / "archive" / name);
  }
  fs::remove_all(builder.source());
  std::uint64_t packed = 0;
  for (const fs::path& volume : volumes) packed += fs::file_size(volume);

  const fs::path out = game / "UpdatesData" / "unpack";
  const std::string toolVolume = (root / "archive" / "tool.7z.001").string();
  std::vector<Contender> contenders = {
      {"7z x", [&] { return zm::testing::RunQuietly({"7z", "x", "-y", "-bd", "-o" + out.string(), toolVolume}, root) == 0; },
       RUSAGE_CHILDREN, {}, {}},
      {"engine, 1 worker", [&] { return Extract(volumes, out, 1); }, RUSAGE_SELF, {}, {}},
      {"engine, 4 workers", [&] { return Extract(volumes, out, 4); }, RUSAGE_SELF, {}, {}},
  };
  // Once through, so every contender reads the volumes from the cache.
  bool ok = Measure(contenders[0], out);
  contenders[0].seconds.clear();
  contenders[0].cpu.clear();
  std::vector<double> ratios;
  for (int round = 0; ok && round < kRounds; ++round) {
    for (Contender& contender : contenders) ok = ok && Measure(contender, out);
    if (ok) ratios.push_back(contenders[0].seconds.back() / contenders[2].seconds.back());
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  if (!ok) {
    std::printf("extraction failed\n");
    return 1;
  }

  const double megabytes = bytes / 1048576.0;
  std::printf("%zu volumes of %.1f MB packed, %.1f MB unpacked; medians of %d rounds\n", volumes.size(),
              packed / 1048576.0, megabytes, kRounds);
  std::printf("%-20s %9s %10s %12s\n", "", "wall s", "MB/s", "processor s");
  for (const Contender& contender : contenders) {
    const double seconds = Median(contender.seconds);
    std::printf("%-20s %9.2f %10.1f %12.2f\n", contender.name, seconds, megabytes / seconds, Median(contender.cpu));
  }
  std::printf("ratio: extract-4-workers-vs-7z %.2f (target 2.0)\n", Median(ratios));
  return 0;
}
