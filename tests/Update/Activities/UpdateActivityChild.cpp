// A launcher's update in a process of its own, for tests that kill it:
//   update_activity_child <game folder> <update service URL>
// Runs the update activity on its worker thread against the service and
// prints "stage <state> <stage>" whenever either changes, then "end".
// The configuration file in the game folder carries what earlier runs
// recorded; the first run starts from version 1.0 of every part.

#include <unistd.h>

#include <chrono>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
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
    ActivityUpdate update;
    if (!update.Start()) return 3;
    int state = -1;
    int stage = -1;
    for (;;) {
      const bool ended = update.HasWorkerEnded();
      if (update.GetState() != state || update.GetStage() != stage) {
        state = update.GetState();
        stage = update.GetStage();
        std::printf("stage %d %d\n", state, stage);
        std::fflush(stdout);
      }
      if (ended) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    update.Stop();
  }
  std::printf("end\n");
  std::fflush(stdout);
  stats::StatisticsCollector::SetInstanceForTesting(nullptr);
  stats::Statistics::SetInstanceForTesting(nullptr);
  return 0;
}
