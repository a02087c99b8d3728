// A whole update of a game of about 1 GiB from version 1 to 2 over
// loopback against the same work done by the standard tools: curl fetches
// the volumes, as many 7z x as our extraction workers unpack them on the
// same shares, xdelta3 -d decodes the diffs (with the faster of its default
// window and one as large as the source) and mv puts the files in place, as
// the update renames them. The update runs as the launcher runs it: the
// update activity on its own thread, over HTTP, against the test update
// service. Ours and the tools take turns round after round from the same
// state; the peak resident sizes of the update and of each tool are printed
// beside the times.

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

#include "support/ArchiveSplit.h"
#include "support/BenchSupport.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/LogQueue.h"
#include "Base/Xml/LocalizedResources.h"
#include "Content/Config/LauncherInfo.h"
#include "Engines/Archive/ExtractionSettings.h"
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

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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
      stages[current] += Seconds(now - since);
      current = name;
      since = now;
    }
    if (ended) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double whole = Seconds(Clock::now() - start);
  update.Stop();
  return whole;
}

// The part's version recorded by the update.
std::string RecordedVersion(const wchar_t* part) {
  return zm::utils::LauncherInfoSingle::Instance()->GetPartVersion(part).ToUtf8();
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the tools' road spends: seconds per stage, and per tool the largest
// peak resident size (KiB) one of its processes reached. The peaks come
// from a separate pass under GNU time: a child of this process inherits its
// peak, a grandchild of a small one does not.
struct ToolSteps {
  std::map<std::string, double> seconds;
  std::map<std::string, double> toolSeconds;
  std::map<std::string, long> peakKib;
  // Where the peaks go; empty for a timed pass.
  fs::path peakFolder;
  int peakFiles = 0;
};

// The command as it runs, and where its peak goes (empty when untimed).
std::vector<std::string> Measured(ToolSteps& steps, const std::vector<std::string>& command, fs::path& peakFile) {
  if (steps.peakFolder.empty()) return command;
  peakFile = steps.peakFolder / ("peak" + std::to_string(steps.peakFiles++));
  std::vector<std::string> wrapped = {"time", "-f", "%M", "-o", peakFile.string()};
  wrapped.insert(wrapped.end(), command.begin(), command.end());
  return wrapped;
}

void NotePeak(ToolSteps& steps, const std::string& tool, const fs::path& peakFile) {
  if (peakFile.empty()) return;
  long kib = 0;
  if (std::FILE* file = std::fopen(peakFile.c_str(), "r")) {
    if (std::fscanf(file, "%ld", &kib) != 1) kib = 0;
    std::fclose(file);
  }
  steps.peakKib[tool] = std::max(steps.peakKib[tool], kib);
}

// Runs the commands at once as one step; throws when one fails.
void StepTogether(ToolSteps& steps, const std::string& step, const std::string& tool,
                  const std::vector<std::vector<std::string>>& commands) {
  std::vector<fs::path> peakFiles(commands.size());
  std::vector<std::vector<std::string>> running;
  for (std::size_t i = 0; i < commands.size(); ++i) running.push_back(Measured(steps, commands[i], peakFiles[i]));
  const auto start = Clock::now();
  if (!zm::bench::RunTogether(running)) throw std::runtime_error("failed: " + commands.front().front());
  const double seconds = Seconds(Clock::now() - start);
  steps.seconds[step] += seconds;
  steps.toolSeconds[tool] += seconds;
  for (const fs::path& peakFile : peakFiles) NotePeak(steps, tool, peakFile);
}

void Step(ToolSteps& steps, const std::string& step, const std::string& tool, const std::vector<std::string>& command) {
  StepTogether(steps, step, tool, {command});
}

// xdelta3 -d, with its default source window (64 MiB) or one as large as
// the source.
std::vector<std::string> XdeltaDecode(const fs::path& source, const fs::path& diff, const fs::path& out,
                                      bool wholeSourceWindow) {
  std::vector<std::string> command = {"xdelta3", "-d", "-f"};
  if (wholeSourceWindow) {
    const std::uintmax_t size = std::max<std::uintmax_t>(fs::file_size(source), 1u << 20);
    command.insert(command.end(), {"-B", std::to_string(size)});
  }
  command.insert(command.end(), {"-s", source.string(), diff.string(), out.string()});
  return command;
}

// Which xdelta3 window the tools' road takes: the faster of the two on the
// largest diff of the patch, decoded in turn three times each. Prints both.
bool XdeltaWindowChoice(const zm::testing::UpdateServiceData& data, const zm::testing::ServedArchive& archive,
                        const fs::path& game, const fs::path& folder) {
  const fs::path unpacked = folder / "unpacked";
  if (!zm::bench::Run({"7z", "x", "-y", "-bd", "-o" + unpacked.string(), data.VolumePath(archive.volumes.front()).string()}))
    throw std::runtime_error("7z x failed on " + archive.name);
  fs::path largest;
  for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
    if (entry.is_regular_file() && EndsWith(entry.path().string(), ".xdiff") &&
        (largest.empty() || entry.file_size() > fs::file_size(largest)))
      largest = entry.path();
  }
  if (largest.empty()) return false;
  const fs::path relative = fs::relative(largest, unpacked);
  const std::string stem = relative.filename().string().substr(0, relative.filename().string().size() - 6);
  const fs::path target = relative.parent_path() / stem.substr(0, stem.rfind('.'));
  zm::bench::Series whole("xdelta3 -d -B <source size>");
  zm::bench::Series standard("xdelta3 -d (64 MiB window)");
  const fs::path out = folder / "decoded";
  zm::bench::Alternate(
      3, whole, standard, zm::bench::Clearing(out),
      [&] { return zm::bench::Run(XdeltaDecode(game / target, largest, out, true)); },
      [&] { return zm::bench::Run(XdeltaDecode(game / target, largest, out, false)); });
  const bool wholeIsFaster = zm::bench::Median(whole.seconds) < zm::bench::Median(standard.seconds);
  std::printf("xdelta3's window, decoding %s (%.1f MB from a %.1f MB source):\n", target.c_str(),
              fs::file_size(out) / 1e6, fs::file_size(game / target) / 1e6);
  zm::bench::PrintSeries(whole, fs::file_size(out));
  zm::bench::PrintSeries(standard, fs::file_size(out));
  std::printf("the tools' road decodes with %s\n", wholeIsFaster ? "-B <source size>" : "the default window");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return wholeIsFaster;
}

// The standard tools' road for one patch: fetch (one curl for all volumes,
// one after the other as ours fetches them), unpack (as many `7z x` as our
// extraction workers, each on one worker's share), decode (xdelta3 with the
// window chosen by XdeltaWindowChoice) and move the files in place.
void ToolRoad(const zm::testing::ServedArchive& archive, const std::vector<fs::path>& shareLists,
              const zm::testing::UpdateService& service, const fs::path& work, const fs::path& game,
              bool wholeSourceWindow, ToolSteps& steps) {
  const fs::path downloads = work / "downloads";
  const fs::path unpacked = work / ("unpacked-" + archive.name);
  fs::create_directories(downloads);
  std::vector<std::string> curl = {"curl", "-s", "-f"};
  for (const std::string& volume : archive.volumes) {
    curl.insert(curl.end(), {"-o", (downloads / volume).string(), service.Url("/files/" + volume)});
  }
  Step(steps, "download", "curl", curl);
  // Made before the processes start: two of them making it at once fail.
  fs::create_directories(unpacked);
  std::vector<std::vector<std::string>> sevenZips;
  for (const fs::path& list : shareLists) {
    sevenZips.push_back({"7z", "x", "-y", "-bd", "-o" + unpacked.string(),
                         (downloads / archive.volumes.front()).string(), "@" + list.string()});
  }
  StepTogether(steps, "unpack", "7z x", sevenZips);

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(unpacked))
    if (entry.is_regular_file()) files.push_back(entry.path());
  for (const fs::path& file : files) {
    const fs::path relative = fs::relative(file, unpacked);
    if (*relative.begin() == "_service") continue;
    const std::string name = relative.filename().string();
    if (!EndsWith(name, ".xdiff")) continue;
    // "<name>.<ext>.<checksum>.xdiff" decodes to "<name>.<ext>" in the patch.
    const std::string stem = name.substr(0, name.size() - 6);
    const fs::path target = relative.parent_path() / stem.substr(0, stem.rfind('.'));
    Step(steps, "install", "xdelta3 -d",
         XdeltaDecode(game / target, file, unpacked / target, wholeSourceWindow));
    fs::remove(file);
  }
  // One mv per folder, every file of the folder at once.
  std::map<fs::path, std::vector<std::string>> byFolder;
  for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
    const fs::path relative = fs::relative(entry.path(), unpacked);
    if (!entry.is_regular_file() || *relative.begin() == "_service") continue;
    byFolder[(game / relative).parent_path()].push_back(entry.path().string());
  }
  for (const auto& [folder, moved] : byFolder) {
    fs::create_directories(folder);
    std::vector<std::string> mv = {"mv", "-f", "-t", folder.string()};
    mv.insert(mv.end(), moved.begin(), moved.end());
    Step(steps, "install", "mv", mv);
  }
}

// The shares of our extraction workers in the patch, one name list each
// (none for a worker without a share).
std::vector<fs::path> ShareLists(const zm::testing::UpdateServiceData& data, const zm::testing::ServedArchive& archive,
                                 const fs::path& folder) {
  std::vector<fs::path> volumes;
  for (const std::string& volume : archive.volumes) volumes.push_back(data.VolumePath(volume));
  const std::vector<zm::bench::ArchiveShare> shares =
      zm::bench::SplitLikeEngine(volumes, zm::archive::GetExtractionSettings().threadCount);
  std::vector<fs::path> lists;
  for (const zm::bench::ArchiveShare& share : shares) {
    if (share.names.empty()) continue;
    lists.push_back(folder / (archive.name + "-share" + std::to_string(lists.size()) + ".txt"));
    zm::bench::WriteNameList(lists.back(), share.names);
  }
  return lists;
}

// The game at version 1 again, without writing it: hard links to the files
// of a copy that nothing writes to (both roads replace files by renaming).
void RestoreGame(const fs::path& pristine, const fs::path& game) {
  std::error_code ignored;
  fs::remove_all(game, ignored);
  fs::copy(pristine, game, fs::copy_options::recursive | fs::copy_options::create_hard_links);
}

struct Stamp {
  std::uintmax_t size;
  fs::file_time_type time;
  bool operator==(const Stamp& other) const { return size == other.size && time == other.time; }
};

std::map<fs::path, Stamp> Stamps(const fs::path& folder) {
  std::map<fs::path, Stamp> stamps;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) stamps[entry.path()] = Stamp{entry.file_size(), entry.last_write_time()};
  return stamps;
}

// Every file of version 2 is in the game folder at its size.
void CheckVersion2(const fs::path& game, const std::map<std::string, std::uintmax_t>& sizes, const std::string& who) {
  for (const auto& [path, size] : sizes) {
    std::error_code error;
    const std::uintmax_t found = fs::file_size(game / path, error);
    if (error || found != size)
      throw std::runtime_error(who + " left " + path + (error ? " missing" : " at another size"));
  }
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

}  // namespace

int main() {
  try {
    zm::bench::BenchFolder work;
    zm::testing::UpdateServiceOptions options;
    // ZM_BENCH_GAME_MB makes a smaller game for a quick look.
    const char* megabytes = std::getenv("ZM_BENCH_GAME_MB");
    options.game.size = (megabytes ? std::stoull(megabytes) : 1024) << 20;
    options.game.versions = 2;
    options.volumeSize = "128m";
    options.level = "1";
    options.fullInstalls = false;
    std::printf("making the game (%llu MiB) and its patch from version 1 to 2 in %s ...\n",
                static_cast<unsigned long long>(options.game.size >> 20), work.path().c_str());
    std::fflush(stdout);
    const zm::testing::UpdateServiceData data(work / "service", options);
    zm::testing::UpdateService service(data);
    service.SetLatest(2);
    service.SetTorrents(false);

    const fs::path pristine = work / "game-1";
    const fs::path game = work / "game";
    const fs::path toolGame = work / "tool-game";
    const fs::path toolWork = work / "tools";
    data.Game().WriteAll(pristine, 1);
    const std::map<fs::path, Stamp> pristineStamps = Stamps(pristine);
    std::map<std::string, std::uintmax_t> version2;
    for (const std::string& part : zm::testing::DemoGame::Parts())
      for (const std::string& path : data.Game().Files(part, 2)) version2[path] = data.Game().Bytes(path, 2).size();
    std::map<std::string, std::vector<fs::path>> shareLists;
    fs::create_directories(work / "lists");
    for (const std::string& part : zm::testing::DemoGame::Parts())
      shareLists[part] = ShareLists(data, *data.FindPatch(part, 1), work / "lists");

    ErrorLog errors;
    zm::utils::LogQueue::Instance().SetSink(&errors);
    zm::utils::LocalizedResources::Instance().LoadFromUrl(
        L"res://SorvoLauncher/htm/global/data/localized/launcher_res.xml");
    stats::Statistics statistics(std::make_shared<NoMessenger>(), std::make_shared<NoMessenger>());
    stats::Statistics::SetInstanceForTesting(&statistics);
    stats::StatisticsCollector collector;
    stats::StatisticsCollector::SetInstanceForTesting(&collector);

    const bool wholeSourceWindow = XdeltaWindowChoice(data, *data.FindPatch("content", 1), pristine, work / "window");

    // Each turn starts from version 1 with the game's files and the
    // service's volumes in the page cache and nothing dirty; its end state
    // is checked before the next turn and after the last, untimed.
    std::string lastRun;
    const auto prepare = [&] {
      if (lastRun == "update") CheckVersion2(game, version2, "the update");
      if (lastRun == "tools") CheckVersion2(toolGame, version2, "the tools");
      if (!lastRun.empty() && Stamps(pristine) != pristineStamps)
        throw std::runtime_error(lastRun + " wrote into a file in place");
      RestoreGame(pristine, game);
      RestoreGame(pristine, toolGame);
      std::error_code ignored;
      fs::remove_all(toolWork, ignored);
      UseGame(game, service.UpdateUrl());
      for (const auto& entry : fs::recursive_directory_iterator(pristine))
        if (entry.is_regular_file()) zm::bench::Warm(entry.path());
      for (const auto& archive : data.Archives())
        for (const std::string& volume : archive.volumes) zm::bench::Warm(data.VolumePath(volume));
      zm::bench::SyncFileSystem(work.path());
    };

    std::map<std::string, std::vector<double>> ourStages;
    std::map<std::string, std::vector<double>> toolStages;
    std::map<std::string, std::vector<double>> toolTimes;
    long ourPeakKib = 0;
    long ourBaseKib = 0;
    ToolSteps toolPeaks;
    const auto runOurs = [&] {
      lastRun = "update";
      const long base = StatusKib("VmRSS");
      ResetResidentPeak();
      std::map<std::string, double> stages;
      RunUpdate(stages);
      const long peak = StatusKib("VmHWM");
      if (peak > ourPeakKib) {
        ourPeakKib = peak;
        ourBaseKib = base;
      }
      for (const auto& [name, seconds] : stages) ourStages[name].push_back(seconds);
      return RecordedVersion(L"client") == "2.0" && RecordedVersion(L"content") == "2.0";
    };
    const auto toolRoads = [&](ToolSteps& steps) {
      lastRun = "tools";
      for (const std::string& part : zm::testing::DemoGame::Parts())
        ToolRoad(*data.FindPatch(part, 1), shareLists[part], service, toolWork, toolGame, wholeSourceWindow, steps);
    };
    const auto runTools = [&] {
      ToolSteps steps;
      toolRoads(steps);
      for (const auto& [name, seconds] : steps.seconds) toolStages[name].push_back(seconds);
      for (const auto& [name, seconds] : steps.toolSeconds) toolTimes[name].push_back(seconds);
      return true;
    };

    constexpr int kRounds = 5;
    zm::bench::PrintLoad("before");
    zm::bench::Series ours("whole update");
    zm::bench::Series tools("curl, 7z x, xdelta3 -d, mv");
    const double toolOverOurs = zm::bench::Alternate(kRounds, ours, tools, prepare, runOurs, runTools);
    // One more pass of the tools, untimed, for their peaks.
    prepare();
    toolPeaks.peakFolder = work / "peaks";
    fs::create_directories(toolPeaks.peakFolder);
    toolRoads(toolPeaks);
    prepare();

    std::uint64_t gameBytes = 0;
    for (const auto& [path, size] : version2) gameBytes += size;
    std::printf("\n%d rounds, turns alternate; the game's version 2 is %.1f MB\n", kRounds, gameBytes / 1e6);
    zm::bench::PrintHeader("whole update (bytes of the game)");
    zm::bench::PrintSeries(ours, gameBytes);
    zm::bench::PrintSeries(tools, gameBytes);
    std::printf("\n%-16s %22s  %s\n", "stage, median", "update (s)", "tools (s)");
    const std::map<std::string, std::string> toolNames = {
        {"download", "curl"}, {"unpack", "7z x"}, {"install", "xdelta3 -d + mv"}};
    for (const auto& [name, seconds] : ourStages) {
      const auto tool = toolStages.find(name);
      if (tool != toolStages.end()) {
        std::printf("%-16s %22.2f  %.2f (%s)\n", name.c_str(), zm::bench::Median(seconds),
                    zm::bench::Median(tool->second), toolNames.at(name).c_str());
      } else {
        std::printf("%-16s %22.2f  -\n", name.c_str(), zm::bench::Median(seconds));
      }
    }
    std::printf("the tools, median seconds:");
    for (const auto& [name, seconds] : toolTimes) std::printf(" %s %.2f;", name.c_str(), zm::bench::Median(seconds));
    std::printf("\n");
    std::printf("%zu and %zu processes of 7z x unpack the two patches, as many as our workers with a share\n",
                shareLists["client"].size(), shareLists["content"].size());
    std::printf("peak resident sizes in MB; the update runs in this process, which held %.0f MB before it\n",
                Megabytes(ourBaseKib));
    std::printf("peak-memory: whole update, the process %.0f\n", Megabytes(ourPeakKib));
    std::printf("peak-memory: whole update, above the process before it %.0f\n", Megabytes(ourPeakKib - ourBaseKib));
    for (const auto& [tool, kib] : toolPeaks.peakKib) std::printf("peak-memory: %s %.0f\n", tool.c_str(), Megabytes(kib));
    zm::bench::PrintLoad("after");
    std::printf("lower is better: the whole update's time over the tools' road, median of the rounds\n");
    zm::bench::PrintRatio("whole-update-vs-tools", 1.0 / toolOverOurs, "1.0");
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
