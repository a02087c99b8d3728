// Extraction of a non-solid multi-volume archive of about 200 MB of mixed
// files (incompressible blobs, binary assets, text): the engine with one
// worker against one `7z x` process, and with four workers against four
// `7z x` processes started at once, each given the file list of one of our
// workers' shares. Every run starts from the volumes in the page cache and
// an empty, written-out output folder, and must leave every file on disk
// at its size; ours and the tool take turns round after round.

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base/Files/LauncherPaths.h"
#include "Engines/Archive/ArchiveProcessingInfo.h"
#include "Engines/Archive/ExtractChunked.h"
#include "Engines/Archive/detail/Handle.h"
#include "support/Game/ArchiveBuilder.h"
#include "support/ArchiveSplit.h"
#include "support/BenchSupport.h"

namespace {

namespace fs = std::filesystem;
using zm::String;
using zm::testing::ArchiveBuilder;

constexpr int kRounds = 7;

std::uint64_t MakeFiles(ArchiveBuilder& builder, std::map<std::string, std::uint64_t>& sizes) {
  // From 64 KB to about 2 MB each: 3 in 10 incompressible, 4 binary assets
  // that pack to about half, 3 text.
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; total < 200u << 20; ++i) {
    const std::size_t size = (64u << 10) + (i * 7919u % 31u) * (64u << 10);
    std::string name = "data/part" + std::to_string(i % 9) + "/file" + std::to_string(i);
    if (i % 10 < 3) {
      name += ".bin";
      builder.AddFile(name, zm::testing::RandomBytes(size, i));
    } else if (i % 10 < 7) {
      name += ".dat";
      builder.AddFile(name, zm::testing::BinaryBytes(size, i));
    } else {
      name += ".txt";
      builder.AddFile(name, zm::testing::WordText(size, i));
    }
    sizes[name] = size;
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

// Every file of the archive is in the folder at its size, and nothing else.
void CheckEndState(const fs::path& folder, const std::map<std::string, std::uint64_t>& sizes, const std::string& who) {
  std::size_t found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const auto expected = sizes.find(fs::relative(entry.path(), folder).generic_string());
    if (expected == sizes.end() || expected->second != entry.file_size())
      throw std::runtime_error(who + " left " + entry.path().string() + " that the archive does not hold so");
    ++found;
  }
  if (found != sizes.size())
    throw std::runtime_error(who + " left " + std::to_string(found) + " of " + std::to_string(sizes.size()) + " files");
}

}  // namespace

int main() {
  try {
    zm::bench::BenchFolder root;
    const fs::path game = root / "game";
    fs::create_directories(game / "UpdatesData" / "temp");
    zm::utils::LauncherPaths::Instance().Init(String(game.c_str()).c_str(), L"SorvoLauncher");

    ArchiveBuilder builder(root / "archive");
    std::map<std::string, std::uint64_t> sizes;
    const std::uint64_t bytes = MakeFiles(builder, sizes);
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
    for (const fs::path& volume : volumes) {
      packed += fs::file_size(volume);
      zm::bench::Warm(volume);
    }

    const fs::path out = game / "UpdatesData" / "unpack";
    const std::string toolVolume = (root / "archive" / "tool.7z.001").string();
    const auto sevenZip = [&](std::vector<std::string> extra) {
      std::vector<std::string> command = {"7z", "x", "-y", "-bd", "-o" + out.string(), toolVolume};
      command.insert(command.end(), extra.begin(), extra.end());
      return command;
    };
    std::vector<std::vector<std::string>> quarters;
    const std::vector<zm::bench::ArchiveShare> shares = zm::bench::SplitLikeEngine(volumes, 4);
    for (std::size_t i = 0; i < shares.size(); ++i) {
      const fs::path list = root / ("share" + std::to_string(i) + ".txt");
      zm::bench::WriteNameList(list, shares[i].names);
      quarters.push_back(sevenZip({"@" + list.string()}));
    }

    // The end state of a run is checked before the next one clears it, and
    // after the last; it never counts in the times.
    std::string lastRun;
    const auto clear = zm::bench::Clearing(out);
    const auto prepare = [&] {
      if (!lastRun.empty()) CheckEndState(out, sizes, lastRun);
      clear();
    };
    const auto ran = [&](const char* who, bool ok) {
      lastRun = who;
      return ok;
    };

    zm::bench::PrintLoad("before");
    std::printf("%zu volumes of %.1f MB packed, %.1f MB in %zu files unpacked; %d rounds, turns alternate\n",
                volumes.size(), packed / 1048576.0, bytes / 1048576.0, sizes.size(), kRounds);
    zm::bench::Series ours1("engine, 1 worker");
    zm::bench::Series tool1("7z x, 1 process");
    const double ratio1 = zm::bench::Alternate(
        kRounds, ours1, tool1, prepare, [&] { return ran("engine, 1 worker", Extract(volumes, out, 1)); },
        [&] { return ran("7z x", zm::bench::Run(sevenZip({}))); });
    zm::bench::Series ours4("engine, 4 workers");
    zm::bench::Series tool4("7z x, 4 processes on our shares");
    const double ratio4 = zm::bench::Alternate(
        kRounds, ours4, tool4, prepare, [&] { return ran("engine, 4 workers", Extract(volumes, out, 4)); },
        [&] {
          // Made before the processes start: two of them making it at once fail.
          fs::create_directories(out);
          return ran("four 7z x", zm::bench::RunTogether(quarters));
        });
    prepare();

    zm::bench::PrintHeader("extraction (unpacked bytes)");
    for (const zm::bench::Series* series : {&ours1, &tool1, &ours4, &tool4}) zm::bench::PrintSeries(*series, bytes);
    std::printf("shares of the 4 workers (MB):");
    for (const zm::bench::ArchiveShare& share : shares) std::printf(" %.1f", share.bytes / 1048576.0);
    std::printf("\n");
    zm::bench::PrintLoad("after");
    std::printf("higher is better: the tool's time over ours, median of the rounds\n");
    zm::bench::PrintRatio("extract-1-worker-vs-7z", ratio1, "1.0");
    zm::bench::PrintRatio("extract-4-workers-vs-4-7z", ratio4, "1.0");
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "archive_extraction_bench: %s\n", error.what());
    return 1;
  }
}
