// A whole update of a game of about 1 GiB from version 1 to 2 over
// loopback, stage by stage, beside the same stages done by the standard
// tools on the same files in the same run: curl fetches the volumes, 7z x
// unpacks them, xdelta3 -d decodes the diffs and cp puts the files in place.
// The update runs as the launcher runs it: the update activity on its own
// thread, over HTTP, against the test update service.

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/BenchSupport.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/LogQueue.h"
#include "Base/Xml/LocalizedResources.h"
#include "Content/Config/LauncherInfo.h"
#include "Stats/Messenger.h"
#include "Stats/Statistics.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Activities/ActivityUpdate.h"
#include "support/UpdateService.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zm::bench::Run;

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

// Seconds the command takes; throws when it fails.
double Timed(const std::vector<std::string>& command) {
  const auto start = Clock::now();
  if (!Run(command)) throw std::runtime_error("failed: " + command.front() + " " + command.back());
  return Seconds(Clock::now() - start);
}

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

// The standard tools' road for one patch: fetch, unpack, decode, put in place.
void ToolRoad(const zm::testing::ServedArchive& archive, const zm::testing::UpdateService& service,
              const fs::path& work, const fs::path& game, std::map<std::string, double>& tools) {
  const fs::path downloads = work / "downloads";
  const fs::path unpacked = work / ("unpacked-" + archive.name);
  fs::create_directories(downloads);
  for (const std::string& volume : archive.volumes)
    tools["download"] += Timed({"curl", "-s", "-f", "-o", (downloads / volume).string(), service.Url("/files/" + volume)});
  tools["unpack"] += Timed({"7z", "x", "-y", "-o" + unpacked.string(), (downloads / archive.volumes.front()).string()});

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
    tools["install"] += Timed({"xdelta3", "-d", "-f", "-s", (game / target).string(), file.string(),
                               (unpacked / target).string()});
    fs::remove(file);
  }
  for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
    const fs::path relative = fs::relative(entry.path(), unpacked);
    if (!entry.is_regular_file() || *relative.begin() == "_service") continue;
    fs::create_directories((game / relative).parent_path());
    tools["install"] += Timed({"cp", entry.path().string(), (game / relative).string()});
  }
}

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

    const fs::path game = work / "game";
    const fs::path toolGame = work / "tool-game";
    data.Game().WriteAll(game, 1);
    data.Game().WriteAll(toolGame, 1);
    zm::bench::SyncFileSystem(work.path());

    ErrorLog errors;
    zm::utils::LogQueue::Instance().SetSink(&errors);
    zm::utils::LocalizedResources::Instance().LoadFromUrl(
        L"res://SorvoLauncher/htm/global/data/localized/launcher_res.xml");
    stats::Statistics statistics(std::make_shared<NoMessenger>(), std::make_shared<NoMessenger>());
    stats::Statistics::SetInstanceForTesting(&statistics);
    stats::StatisticsCollector collector;
    stats::StatisticsCollector::SetInstanceForTesting(&collector);
    UseGame(game, service.UpdateUrl());

    std::map<std::string, double> ours;
    const double whole = RunUpdate(ours);
    const std::string client = RecordedVersion(L"client");
    const std::string content = RecordedVersion(L"content");
    if (client != "2.0" || content != "2.0")
      throw std::runtime_error("the update did not reach version 2 (client " + client + ", content " + content + ")");
    zm::bench::SyncFileSystem(work.path());

    std::map<std::string, double> tools;
    for (const std::string& part : zm::testing::DemoGame::Parts())
      ToolRoad(*data.FindPatch(part, 1), service, work / "tools", toolGame, tools);
    double toolSum = 0;
    for (const auto& [name, seconds] : tools) toolSum += seconds;

    std::printf("\n%-16s %12s  %s\n", "stage", "update (s)", "tools (s)");
    const std::map<std::string, std::string> toolNames = {
        {"download", "curl"}, {"unpack", "7z x"}, {"install", "xdelta3 -d + cp"}};
    for (const auto& [name, seconds] : ours) {
      const auto tool = tools.find(name);
      if (tool != tools.end()) {
        std::printf("%-16s %12.2f  %.2f (%s)\n", name.c_str(), seconds, tool->second, toolNames.at(name).c_str());
      } else {
        std::printf("%-16s %12.2f  -\n", name.c_str(), seconds);
      }
    }
    std::printf("%-16s %12.2f  %.2f\n", "whole", whole, toolSum);
    std::printf("lower is better: the whole update's time over the sum of the tools' times\n");
    std::printf("ratio: whole-update-vs-tools %.2f (target 1.2)\n", whole / toolSum);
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
