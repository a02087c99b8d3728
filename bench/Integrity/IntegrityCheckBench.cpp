// The integrity check of a game folder of a few GB against its list, run as
// the update activity runs it (the whole action, its service and list on a
// loopback server, every file found valid), against the page-cache bound of
// the same work: as many in-process loops as the check has threads, each
// reading its share of the same files through a 1 MiB buffer and computing
// nothing, from the same warm cache. The check must go as fast as reading
// the files.

#include <stdlib.h>

#include <chrono>
#include <cinttypes>
#include <thread>

#include "support/BenchSupport.h"
#include "Base/Files/Checksum.h"
#include "Base/Files/ChecksumReadAhead.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Content/Config/LauncherInfo.h"
#include "Update/Actions/Integrity/ActionIntegrity.h"
#include "support/Servers/HttpFixtureServer.h"

namespace {

using namespace zm::bench;

constexpr std::uint64_t kTotalBytes = std::uint64_t{3} << 30;
constexpr int kFolders = 12;
constexpr int kRounds = 5;

struct GameFile {
  std::string relative;
  std::uint64_t size;
  std::uint32_t adler;
};

// Sizes from 16 KiB to 48 MiB, as a game's files go: many small, a few big.
std::uint64_t SizeOf(int index) {
  const std::uint64_t kinds[] = {16 << 10, 200 << 10, 1 << 20, 3 << 20, 12 << 20, 48 << 20};
  const std::uint64_t base = kinds[(static_cast<std::uint64_t>(index) * 2654435761u >> 7) % 6];
  return base + static_cast<std::uint64_t>(index % 97) * 4099;
}

// Writes the file and returns its Adler-32.
std::uint32_t WriteGameFile(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path.string());
  std::vector<unsigned char> chunk(1 << 20);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  std::uint32_t adler = zm::utils::kAdler32Initial;
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done));
    FillRandom(chunk.data(), n, state);
    adler = zm::utils::Adler32(adler, chunk.data(), n);
    if (std::fwrite(chunk.data(), 1, n, file) != n) throw std::runtime_error("cannot write " + path.string());
    done += n;
  }
  std::fclose(file);
  return adler;
}

// The configuration the update activity would hold: chain f0 at its part
// "client", version 2.5, the update service on the loopback server.
void Configure(const fs::path& game, const std::string& serviceUrl) {
  zm::utils::LauncherPaths::Instance().Init(zm::String(game.c_str()).c_str(), L"SorvoLauncher");
  auto fresh = std::make_shared<zm::utils::LauncherInfo>();
  fresh->GetContent().LoadChains(zm::String());
  fresh->GetLaunchTypes().Load(zm::String());
  fresh->SetDefaults();
  auto config = zm::utils::LauncherInfoSingle::Instance();
  config->Assign(fresh);
  config->GetContent().ApplySupportedChains({L"f0"}, L"");
  config->GetContent().SetCurrentPartIndex(1);
  config->SetPartVersion(L"client", L"2.5");
  config->Fields().patchInfoUrls = {zm::String(serviceUrl.c_str())};
  config->settings.SetLauncherTransport(zm::utils::TRANSPORT_HTTP);
}

// One check as the update activity steps it; true when it ended complete.
// The seconds of the last check's step that checked the files; the rest
// of a check is the service's answers and the configuration saved (and
// synced to the disk) at its start and end.
double g_checkStepSeconds = 0;

bool RunCheck() {
  ActionIntegrity action(L"client", nullptr);
  g_checkStepSeconds = 0;
  while (!action.IsDone()) {
    const bool checking = action.GetState() == ActionIntegrity::CHECK;
    const auto start = std::chrono::steady_clock::now();
    action.Step();
    if (checking) g_checkStepSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::yield();
  }
  return !action.IsFailed();
}

}  // namespace

int main() {
  try {
    BenchFolder folder;
    // Our own per-user state: the registry and the named objects stay in here.
    ::setenv("VELMORA_REGISTRY_FILE", (folder / "registry.xml").c_str(), 1);
    ::setenv("VELMORA_RUNTIME_DIR", (folder / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("VELMORA_NONINTERACTIVE", "1", 1);

    const fs::path game = folder / "game";
    std::vector<GameFile> files;
    std::vector<std::string> paths;
    std::uint64_t total = 0;
    for (int i = 0; total < kTotalBytes; ++i) {
      const std::string relative = "data" + std::to_string(i % kFolders) + "/part" + std::to_string(i) + ".pak";
      fs::create_directories((game / relative).parent_path());
      const std::uint64_t size = std::min(SizeOf(i), kTotalBytes - total);
      files.push_back({relative, size, WriteGameFile(game / relative, size, 1000 + i)});
      paths.push_back((game / relative).string());
      total += size;
    }
    fs::create_directories(game / "Updates");
    std::string list;
    for (const GameFile& file : files) {
      char line[64];
      std::snprintf(line, sizeof line, "\t%" PRIu64 "\t%08x\n", file.size, file.adler);
      list += file.relative + line;
    }

    zm::testing::HttpFixtureServer server;
    server.Answer("/info", zm::testing::FixtureResponse::Text(
                               "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>client</target>"
                               "<reference_repository>" +
                               server.Url("/repo/") + "</reference_repository></patch>"));
    server.Answer("/repo/sorvo_2.5_client.filelist.txt", zm::testing::FixtureResponse::Text(list));
    Configure(game, server.Url("/info"));

    for (const GameFile& file : files) Warm(game / file.relative);
    if (!RunCheck()) throw std::runtime_error("the check failed on a valid folder");

    PrintLoad("before");
    std::printf("Integrity check of %zu files, %" PRIu64 " MiB in %d folders, cached, %d rounds, alternating\n",
                files.size(), total >> 20, kFolders, kRounds);
    Series ours{"integrity check (whole action)"};
    // The check sums on the drive's pool: the bound is as many read loops.
    const unsigned threads = zm::utils::ChecksumReadAhead::WorkersForDrive();
    Series loop{"read loop" + std::string(threads > 1 ? "s x" + std::to_string(threads) : "") +
                ", 1 MiB, nothing computed"};
    Series step{"  of which the step checking files"};
    const double ratio = Alternate(
        kRounds, ours, loop, [] {},
        [&] {
          const bool ok = RunCheck();
          step.seconds.push_back(g_checkStepSeconds);
          return ok;
        },
        [&] { return ReadLoops(paths, threads); });
    PrintHeader("");
    PrintSeries(ours, total);
    PrintSeries(step, total);
    PrintSeries(loop, total);
    std::printf("  the step checking files against the read loop: %.2f (medians, no target)\n",
                Median(loop.seconds) / Median(step.seconds));
    PrintLoad("after");

    // The check really reads the contents: a file with other bytes of the
    // same size is found and restored from the repository.
    const GameFile& victim = files[files.size() / 2];
    const std::string original = [&] {
      std::FILE* in = std::fopen((game / victim.relative).c_str(), "rb");
      std::string bytes(victim.size, '\0');
      const bool read = in && std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
      if (in) std::fclose(in);
      if (!read) throw std::runtime_error("cannot read " + victim.relative);
      return bytes;
    }();
    server.Answer("/repo/sorvo_2.5_client/" + victim.relative, zm::testing::FixtureResponse::Text(original));
    WriteGameFile(game / victim.relative, victim.size, 7);
    if (!RunCheck() || zm::utils::Adler32(1, original.data(), original.size()) != victim.adler)
      throw std::runtime_error("the check did not restore a damaged file");
    if (zm::utils::ComputeFileChecksum(zm::String((game / victim.relative).c_str()).c_str(), 0, 2, nullptr, nullptr)
            .value != victim.adler)
      throw std::runtime_error("the check did not restore a damaged file");
    std::printf("  a damaged file was found and restored\n");
    PrintRatio("check-vs-read", ratio, "0.9");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "integrity benchmark: %s\n", e.what());
    return 1;
  }
}
