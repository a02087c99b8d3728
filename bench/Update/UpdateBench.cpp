// A whole update of the demo game from version 1 to 2 over loopback, as a
// user sees it and as the engines do it, against the same work done by the
// standard tools (ToolRoad.h), for games of 64 MiB, 256 MiB and 1 GiB:
//
//   - the real launcher, `SorvoLauncher -background -protocol 1`, with its
//     default transport (BitTorrent with web seeds, then HTTP) and with HTTP
//     only, timed from the start of its process to "Update complete", with
//     the time of each stage from its stage trace (LauncherRun.h);
//   - the update activity in this process over HTTP, with its stages and
//     the peak resident sizes;
//   - the tools with xdelta3 one at a time and as many at once as there are
//     processors.
//
// The data is the test update service's, served on loopback (the demo
// update service's with --versions 2 --volume-size 128m). The contenders
// take turns round after round, the first changing every round, each from
// the same state with the game and the volumes in the page cache and after
// the same rest; every end state is compared with version 2 file by file.
//
//   update_bench [--sizes 64,256,1024] [--rounds 5] [--data <folder>]
//
// --data keeps the built data in that folder for the next run;
// ZM_BENCH_GAME_MB=<n> is --sizes <n>.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LauncherRun.h"
#include "ToolRoad.h"
#include "support/BenchSupport.h"
#include "support/Processes/ChildProcess.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/LogQueue.h"
#include "Base/Xml/LocalizedResources.h"
#include "Content/Config/LauncherInfo.h"
#include "Stats/Messenger.h"
#include "Stats/Statistics.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Activities/ActivityUpdate.h"
#include "support/Servers/UpdateService.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class NoMessenger : public stats::IMessenger {
 public:
  void SetBaseUrl(const std::string&) override {}
  void Send(const std::string&) override {}
};

// The update's log: errors and warnings go to the error output.
class ErrorLog : public zm::utils::LogSink {
 public:
  bool WriteToLogFile(const wchar_t* text) override {
    const std::wstring line(text);
    if (line.find(L"ERROR") != std::wstring::npos || line.find(L"WARNING") != std::wstring::npos)
      std::fprintf(stderr, "%ls", text);
    return true;
  }
};

using zm::bench::SecondsOf;

const char* StageName(int state, int stage) {
  if (state == ActivityUpdate::CLEAR_UPDATES_DATA) return "clear data";
  if (state == ActivityUpdate::CLEAR_OLD_UPDATE_FILES) return "clear old files";
  if (state == ActivityUpdate::COMPLETE) return "complete";
  if (state != ActivityUpdate::PARTS) return "between parts";
  switch (stage) {
    case ActivityUpdate::UPDATE_INFO: return "update info";
    case ActivityUpdate::DOWNLOAD: return "download";
    case ActivityUpdate::UNPACK: return "unpack";
    case ActivityUpdate::INSTALL: return "install";
    default: return "between parts";
  }
}

void UseGame(const fs::path& game, const std::string& serviceUrl) {
  // As the launcher's start-up leaves them.
  fs::create_directories(game / "Updates");
  fs::create_directories(game / "UpdatesData" / "temp");
  zm::utils::LauncherPaths::Instance().Init(zm::String(game.c_str()).c_str(), L"SorvoLauncher");
  auto fresh = std::make_shared<zm::utils::LauncherInfo>();
  fresh->GetContent().LoadChains(zm::String());
  fresh->GetLaunchTypes().Load(zm::String());
  fresh->SetDefaults();
  fresh->GetContent().ApplySupportedChains({L"f0"}, L"");
  fresh->settings.SetLang(L"en");
  for (const wchar_t* part : {L"launcher", L"client", L"content"}) fresh->SetPartVersion(part, L"1.0");
  fresh->settings.SetLauncherTransport(zm::utils::TRANSPORT_HTTP);
  fresh->Fields().patchInfoUrls = {zm::String(serviceUrl.c_str())};
  zm::utils::LauncherInfoSingle::Instance()->Assign(fresh);
}

// The update activity from start to end; seconds per stage, and the whole.
double RunUpdate(std::map<std::string, double>& stages) {
  ActivityUpdate update;
  const auto start = Clock::now();
  if (!update.Start()) throw std::runtime_error("the update did not start");
  std::string current = StageName(update.GetState(), update.GetStage());
  auto since = start;
  for (;;) {
    const bool ended = update.HasWorkerEnded();
    const std::string name = StageName(update.GetState(), update.GetStage());
    const auto now = Clock::now();
    if (name != current || ended) {
      stages[current] += SecondsOf(now - since);
      current = name;
      since = now;
    }
    if (ended) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double whole = SecondsOf(Clock::now() - start);
  update.Stop();
  return whole;
}

// The part's version recorded by the update.
std::string RecordedVersion(const wchar_t* part) {
  return zm::utils::LauncherInfoSingle::Instance()->GetPartVersion(part).ToUtf8();
}

// The process's resident peak (VmHWM) or size (VmRSS) in KiB.
long StatusKib(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long value = 0;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof(line), status)) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') value = std::atol(line + length + 1);
  }
  std::fclose(status);
  return value;
}

// Starts the process's resident peak again from its present size.
void ResetResidentPeak() {
  std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
  if (!file) return;
  std::fputs("5", file);
  std::fclose(file);
}

double Megabytes(long kib) { return static_cast<double>(kib) / 1024.0; }

struct Options {
  std::vector<int> sizesMiB = {64, 256, 1024};
  int rounds = 5;
  fs::path data;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  if (const char* megabytes = std::getenv("ZM_BENCH_GAME_MB")) options.sizesMiB = {std::stoi(megabytes)};
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("usage: update_bench [--sizes 64,256,1024] [--rounds n] [--data dir]");
    const std::string value = argv[++i];
    if (name == "--sizes") {
      options.sizesMiB.clear();
      for (std::size_t at = 0; at < value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        options.sizesMiB.push_back(std::stoi(value.substr(at, comma - at)));
        at = comma + 1;
      }
    } else if (name == "--rounds") {
      options.rounds = std::max(1, std::stoi(value));
    } else if (name == "--data") {
      options.data = fs::absolute(value);
    } else {
      throw std::invalid_argument("unknown option " + name);
    }
  }
  return options;
}

// One contender: what it is called and how a run goes; a run returns its
// seconds, throws when it fails.
struct Turn {
  zm::bench::Series* series;
  std::function<double()> run;
};

// Every contender once per round, the first changing every round; prepare
// runs untimed before every run and check after it.
void TakeTurns(int rounds, const std::vector<Turn>& turns, const std::function<void()>& prepare) {
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < turns.size(); ++i) {
      const Turn& turn = turns[(static_cast<std::size_t>(round) + i) % turns.size()];
      prepare();
      turn.series->seconds.push_back(turn.run());
    }
  }
}

double MedianOf(const std::vector<std::map<std::string, double>>& runs, const std::string& stage) {
  std::vector<double> values;
  for (const auto& run : runs) {
    const auto found = run.find(stage);
    values.push_back(found == run.end() ? 0 : found->second);
  }
  return zm::bench::Median(values);
}

// Longer than a virtual machine waits before it hands freed memory back to
// its host.
constexpr std::chrono::seconds kRestBeforeATurn{3};

std::string SizeName(int mib) { return mib >= 1024 && mib % 1024 == 0 ? std::to_string(mib / 1024) + "GiB" : std::to_string(mib) + "MiB"; }

// The targets of ours over the tools' road with xdelta3 at once: the start
// of the program weighs most on the smallest game.
std::string TargetFor(int mib) { return mib >= 1024 ? "<= 1.0" : mib >= 256 ? "<= 1.5" : "<= 3.0"; }

struct SizeResult {
  int mib;
  double ours;
  double http;
  double tools;
  double activity;
  double toolsOneAtATime;
};

SizeResult MeasureSize(const Options& options, int mib, const zm::bench::VirtualDisplay& display,
                       const fs::path& programCopy, const fs::path& home) {
  namespace zb = zm::bench;
  zb::BenchFolder work;
  const fs::path dataFolder =
      options.data.empty() ? work / "service" : options.data / ("game-" + std::to_string(mib) + "m");
  zm::testing::UpdateServiceOptions serviceOptions;
  serviceOptions.game.size = static_cast<std::uint64_t>(mib) << 20;
  serviceOptions.game.versions = 2;
  serviceOptions.volumeSize = "128m";
  serviceOptions.level = "1";
  serviceOptions.fullInstalls = false;
  std::printf("\n== a game of %d MiB ==\nmaking the game and its patch from version 1 to 2 in %s ...\n", mib,
              dataFolder.c_str());
  std::fflush(stdout);
  const zm::testing::UpdateServiceData data(dataFolder, serviceOptions);
  zm::testing::UpdateService service(data);
  service.SetLatest(2);

  const fs::path pristine = work / "game-1";
  const fs::path reference = work / "game-2";
  const fs::path game = work / "game";
  const fs::path toolGame = work / "tool-game";
  const fs::path toolWork = work / "tools";
  data.Game().WriteAll(pristine, 1);
  data.Game().WriteAll(reference, 2);
  const std::map<fs::path, zb::FileStamp> pristineStamps = zb::FileStamps(pristine);
  std::vector<std::string> version2;
  std::uint64_t gameBytes = 0;
  for (const std::string& part : zm::testing::DemoGame::Parts()) {
    for (const std::string& path : data.Game().Files(part, 2)) {
      version2.push_back(path);
      gameBytes += fs::file_size(reference / path);
    }
  }
  std::map<std::string, std::vector<fs::path>> shareLists;
  fs::create_directories(work / "lists");
  for (const std::string& part : zm::testing::DemoGame::Parts())
    shareLists[part] = zb::ShareLists(data, *data.FindPatch(part, 1), work / "lists");
  const bool wholeSourceWindow = zb::XdeltaWindowChoice(data, *data.FindPatch("content", 1), pristine, work / "window");
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());

  // Each turn starts from version 1 with the game's files and the
  // service's volumes in the page cache and nothing dirty; the end state of
  // the last turn is checked first, untimed. Then the machine rests. A
  // run's new pages cost more or less by how soon it starts after the
  // preparation freed the last run's files (likely because a virtual machine
  // hands freed memory back to its host about two seconds later): without
  // the rest the installation of one launcher turn took twice the other's,
  // and swapping their places in the round swapped which.
  std::string lastRun;
  fs::path lastGame;
  const auto prepare = [&] {
    if (!lastRun.empty()) {
      zb::CheckVersion2(lastGame, reference, version2, lastRun);
      if (zb::FileStamps(pristine) != pristineStamps) throw std::runtime_error(lastRun + " wrote into a file in place");
    }
    zb::RestoreGame(pristine, game);
    zb::RestoreGame(pristine, toolGame);
    std::error_code ignored;
    fs::remove_all(toolWork, ignored);
    UseGame(game, service.UpdateUrl());
    for (const auto& entry : fs::recursive_directory_iterator(pristine))
      if (entry.is_regular_file()) zb::Warm(entry.path());
    for (const auto& archive : data.Archives())
      for (const std::string& volume : archive.volumes) zb::Warm(data.VolumePath(volume));
    zb::SyncFileSystem(work.path());
    std::this_thread::sleep_for(kRestBeforeATurn);
  };

  zb::Series ours("SorvoLauncher, transport 3");
  zb::Series http("SorvoLauncher, HTTP only");
  zb::Series activity("update activity in this process");
  zb::Series toolsSequential("tools, xdelta3 one at a time");
  zb::Series toolsParallel("tools, xdelta3 -P" + std::to_string(processors));
  zb::Series barePage("a bare WebKitGTK page, to its script");
  std::map<int, std::vector<std::map<std::string, double>>> launcherStages;
  std::map<std::string, std::vector<double>> activityStages;
  std::map<std::string, std::vector<double>> toolStages;
  long activityPeakKib = 0;
  long activityBaseKib = 0;

  const auto runLauncher = [&](int transport) {
    return [&, transport] {
      lastRun = "the launcher (transport " + std::to_string(transport) + ")";
      lastGame = game;
      zb::AddLauncher(programCopy, game);
      zb::WriteLauncherConfig(game, service.UpdateUrl(), transport);
      const std::vector<zb::TraceLine> lines = zb::RunLauncherUpdate(game, home, display.Name());
      launcherStages[transport].push_back(zb::StagesOf(lines));
      return lines.back().seconds;
    };
  };
  const auto runActivity = [&] {
    lastRun = "the update activity";
    lastGame = game;
    const long base = StatusKib("VmRSS");
    ResetResidentPeak();
    std::map<std::string, double> stages;
    const double seconds = RunUpdate(stages);
    const long peak = StatusKib("VmHWM");
    if (peak > activityPeakKib) {
      activityPeakKib = peak;
      activityBaseKib = base;
    }
    for (const auto& [name, value] : stages) activityStages[name].push_back(value);
    if (RecordedVersion(L"client") != "2.0" || RecordedVersion(L"content") != "2.0")
      throw std::runtime_error("the update activity did not record version 2");
    return seconds;
  };
  const auto toolRoads = [&](zb::ToolSteps& steps, std::size_t decoders) {
    for (const std::string& part : zm::testing::DemoGame::Parts())
      zb::ToolRoad(*data.FindPatch(part, 1), shareLists[part], service, toolWork, toolGame, wholeSourceWindow,
                   decoders, steps);
  };
  const auto runTools = [&](std::size_t decoders) {
    return [&, decoders] {
      lastRun = "the tools";
      lastGame = toolGame;
      zb::ToolSteps steps;
      const auto start = Clock::now();
      toolRoads(steps, decoders);
      const double seconds = SecondsOf(Clock::now() - start);
      if (decoders > 1)
        for (const auto& [name, value] : steps.seconds) toolStages[name].push_back(value);
      return seconds;
    };
  };

  zb::PrintLoad("before");
  std::fflush(stdout);
  TakeTurns(options.rounds,
            {{&ours, runLauncher(3)},
             {&toolsParallel, runTools(processors)},
             {&http, runLauncher(2)},
             {&activity, runActivity},
             {&toolsSequential, runTools(1)},
             {&barePage,
              [&] {
                lastRun.clear();  // no game to check after it
                return zb::RunBarePage(display.Name());
              }}},
            prepare);
  // One more pass of the tools, untimed, for their peaks.
  prepare();
  zb::ToolSteps toolPeaks;
  toolPeaks.peakFolder = work / "peaks";
  fs::create_directories(toolPeaks.peakFolder);
  lastRun = "the tools";
  lastGame = toolGame;
  toolRoads(toolPeaks, 1);
  prepare();
  zb::PrintLoad("after");

  std::printf("%d rounds, turns alternate, each after a %lld s rest; the game's version 2 is %.1f MB; %s display\n",
              options.rounds, static_cast<long long>(kRestBeforeATurn.count()), gameBytes / 1e6,
              display.IsVirtual() ? "a virtual" : "this process's");
  zb::PrintHeader("whole update (bytes of the game)");
  for (const zb::Series* series : {&ours, &http, &activity, &toolsSequential, &toolsParallel})
    zb::PrintSeries(*series, gameBytes);

  std::printf("\nthe launcher's stages from its trace, median s   %12s %12s\n", "transport 3", "HTTP only");
  std::vector<std::string> names;
  for (const auto& [transport, runs] : launcherStages)
    for (const auto& run : runs)
      for (const auto& [name, value] : run)
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    std::printf("  %-46s %12.3f %12.3f\n", name.c_str(), MedianOf(launcherStages[3], name),
                MedianOf(launcherStages[2], name));
  const double toStart = MedianOf(launcherStages[3], "= to \"Start update process\"");
  const double floor = zb::Median(barePage.seconds);
  std::printf("start-up: a bare WebKitGTK page with the host's settings shows its script's first word in\n"
              "  %.3f / %.3f / %.3f s (min / median / max), the engine's floor: %.0f %% of ours to \"Start update\n"
              "  process\" (transport 3)\n",
              *std::min_element(barePage.seconds.begin(), barePage.seconds.end()), floor,
              *std::max_element(barePage.seconds.begin(), barePage.seconds.end()), 100.0 * floor / toStart);
  std::printf("\nthe update activity's stages, median s, against the tools' (-P%zu)\n", processors);
  const std::map<std::string, std::string> toolNames = {
      {"download", "curl"}, {"unpack", "7z x"}, {"install", "xdelta3 -d + mv"}};
  for (const auto& [name, seconds] : activityStages) {
    const auto tool = toolStages.find(name);
    if (tool != toolStages.end()) {
      std::printf("  %-16s %8.2f  %.2f (%s)\n", name.c_str(), zb::Median(seconds), zb::Median(tool->second),
                  toolNames.at(name).c_str());
    } else {
      std::printf("  %-16s %8.2f  -\n", name.c_str(), zb::Median(seconds));
    }
  }
  std::printf("%zu and %zu processes of 7z x unpack the two patches, as many as our workers with a share\n",
              shareLists["client"].size(), shareLists["content"].size());
  std::printf("peak resident sizes in MB; the update activity runs in this process, which held %.0f MB before it\n",
              Megabytes(activityBaseKib));
  std::printf("peak-memory: update activity, the process %.0f\n", Megabytes(activityPeakKib));
  std::printf("peak-memory: update activity, above the process before it %.0f\n",
              Megabytes(activityPeakKib - activityBaseKib));
  for (const auto& [tool, kib] : toolPeaks.peakKib) std::printf("peak-memory: %s %.0f\n", tool.c_str(), Megabytes(kib));

  SizeResult result{mib, zb::Median(ours.seconds), zb::Median(http.seconds), zb::Median(toolsParallel.seconds),
                    zb::Median(activity.seconds), zb::Median(toolsSequential.seconds)};
  std::printf("the default transport over HTTP only: %+.2f s (medians)\n", result.ours - result.http);
  std::printf("lower is better: medians, ours over the tools' road\n");
  std::printf("  HTTP only over the tools (-P%zu): %.2f (no target)\n", processors, result.http / result.tools);
  zb::PrintRatio("update-activity-vs-tools-" + SizeName(mib), result.activity / result.toolsOneAtATime, "<= 1.0");
  zb::PrintRatio("whole-update-vs-tools-" + SizeName(mib), result.ours / result.tools, TargetFor(mib));
  std::fflush(stdout);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    zm::bench::BenchFolder work;
    // What the launchers keep per user stays in the benchmark's folder.
    const fs::path home = work / "home";
    fs::create_directories(home);
    const fs::path programCopy = work / "SorvoLauncher";
    fs::copy_file(LAUNCHER_PROGRAM, programCopy);
    ::chmod(programCopy.c_str(), 0755);
    const zm::bench::VirtualDisplay display;

    ErrorLog errors;
    zm::utils::LogQueue::Instance().SetSink(&errors);
    zm::utils::LocalizedResources::Instance().LoadFromUrl(
        L"res://SorvoLauncher/htm/global/data/localized/launcher_res.xml");
    stats::Statistics statistics(std::make_shared<NoMessenger>(), std::make_shared<NoMessenger>());
    stats::Statistics::SetInstanceForTesting(&statistics);
    stats::StatisticsCollector collector;
    stats::StatisticsCollector::SetInstanceForTesting(&collector);

    std::vector<SizeResult> results;
    for (const int mib : options.sizesMiB) results.push_back(MeasureSize(options, mib, display, programCopy, home));

    std::printf("\nsummary, medians in s: game, ours (3), ours (HTTP), tools -P, ours (3) / tools -P\n");
    for (const SizeResult& result : results)
      std::printf("  %-8s %7.2f %7.2f %7.2f %7.2f\n", SizeName(result.mib).c_str(), result.ours, result.http,
                  result.tools, result.ours / result.tools);
    zm::bench::PrintLoad("at the end");
    zm::utils::LogQueue::Instance().SetSink(nullptr);
    stats::StatisticsCollector::SetInstanceForTesting(nullptr);
    stats::Statistics::SetInstanceForTesting(nullptr);
    return 0;
  } catch (const std::exception& error) {
    zm::utils::LogQueue::Instance().SetSink(nullptr);
    std::fprintf(stderr, "update_bench: %s\n", error.what());
    return 1;
  }
}
