// A launcher's update in a process of its own, for tests that kill it:
//   update_activity_child <game folder> <update service URL>
//                         [<state> <stage> <occurrence>]
// Runs the update activity on its worker thread against the service and
// prints "stage <state> <stage>" whenever either has changed before a
// step, then "end". With a stop point, the worker stops for good before
// the first step in that state and stage, the occurrence-th time it comes
// to them, and prints "stopped": the test kills it there, and nowhere else.
// The configuration file in the game folder carries what earlier runs
// recorded; the first run starts from version 1.0 of every part.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Base/Files/LauncherPaths.h"
#include "Base/Xml/LocalizedResources.h"
#include "Content/Config/LauncherInfo.h"
#include "Stats/Messenger.h"
#include "Stats/Statistics.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Activities/ActivityUpdate.h"

namespace {

// Statistics go nowhere.
class NoMessenger : public stats::IMessenger {
 public:
  void SetBaseUrl(const std::string&) override {}
  void Send(const std::string&) override {}
};

// The update, reporting its state and stage as its worker steps it.
class ReportingUpdate : public ActivityUpdate {
 public:
  struct StopPoint {
    int state = -1;
    int stage = -1;
    int occurrence = 0;
  };
  explicit ReportingUpdate(StopPoint stop) : stop_(stop) {}

 protected:
  // Looked at before each step: the state the start left is seen too.
  bool Step() override {
    if (GetState() != state_ || GetStage() != stage_) {
      state_ = GetState();
      stage_ = GetStage();
      std::printf("stage %d %d\n", static_cast<int>(state_), static_cast<int>(stage_));
      std::fflush(stdout);
      if (state_ == stop_.state && stage_ == stop_.stage && ++seen_ == stop_.occurrence) {
        std::printf("stopped\n");
        std::fflush(stdout);
        for (;;) ::pause();
      }
    }
    return ActivityUpdate::Step();
  }

 private:
  const StopPoint stop_;
  int state_ = -1;
  int stage_ = -1;
  int seen_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 6) return 2;
  ReportingUpdate::StopPoint stop;
  if (argc == 6) stop = {std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])};
  const std::filesystem::path game = argv[1];
  if (::chdir(game.c_str()) != 0) return 2;
  zm::utils::LauncherPaths::Instance().Init(zm::String(game.c_str()).c_str(), L"SorvoLauncher");
  zm::utils::LocalizedResources::Instance().LoadFromUrl(
      L"res://SorvoLauncher/htm/global/data/localized/launcher_res.xml");
  stats::Statistics statistics(std::make_shared<NoMessenger>(), std::make_shared<NoMessenger>());
  stats::Statistics::SetInstanceForTesting(&statistics);
  stats::StatisticsCollector collector;
  stats::StatisticsCollector::SetInstanceForTesting(&collector);
  {
    auto fresh = std::make_shared<zm::utils::LauncherInfo>();
    fresh->GetContent().LoadChains(zm::String());
    fresh->GetLaunchTypes().Load(zm::String());
    fresh->SetDefaults();
    fresh->GetContent().ApplySupportedChains({L"f0"}, L"");
    fresh->settings.SetLang(L"en");
    for (const wchar_t* part : {L"launcher", L"client", L"content"}) fresh->SetPartVersion(part, L"1.0");
    const wchar_t* file = zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath();
    if (std::filesystem::exists(zm::String(file).ToUtf8())) fresh->LoadFromFile(file);
    fresh->settings.SetLauncherTransport(zm::utils::TRANSPORT_HTTP);
    fresh->Fields().patchInfoUrls = {zm::String(argv[2])};
    zm::utils::LauncherInfoSingle::Instance()->Assign(fresh);
  }
  {
    ReportingUpdate update(stop);
    if (!update.Start()) return 3;
    while (!update.HasWorkerEnded()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    update.Stop();
  }
  std::printf("end\n");
  std::fflush(stdout);
  stats::StatisticsCollector::SetInstanceForTesting(nullptr);
  stats::Statistics::SetInstanceForTesting(nullptr);
  return 0;
}
