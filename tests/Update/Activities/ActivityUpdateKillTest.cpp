// An update killed outright (SIGKILL, in a real child process) at one of its
// stages resumes on the next run and leaves the game folder complete and
// consistent: every file as in the new version, the versions recorded.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "Base/Files/LauncherPaths.h"
#include "Content/Config/LauncherInfo.h"
#include "Update/Activities/UpdateActivityFixture.h"
#include "support/Processes/ChildProcess.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

// Killed when the child reports this outer state and stage for the
// occurrence-th time.
struct KillPoint {
  const char* name;
  int state;
  int stage;
  int occurrence;
};

class ActivityUpdateKillTest : public testing::UpdateActivityTest, public ::testing::WithParamInterface<KillPoint> {
 protected:
  testing::UpdateServiceOptions Options() const override {
    testing::UpdateServiceOptions options = UpdateActivityTest::Options();
    options.game.size = 6 * 1024 * 1024;
    options.volumeSize = "512k";
    return options;
  }

  ChildProcess StartChild() {
    return ChildProcess({UPDATE_ACTIVITY_CHILD, Game().string(), service_->UpdateUrl()});
  }
  // A child whose update stops for good at the point.
  ChildProcess StartChildStoppingAt(const KillPoint& point) {
    return ChildProcess({UPDATE_ACTIVITY_CHILD, Game().string(), service_->UpdateUrl(), std::to_string(point.state),
                         std::to_string(point.stage), std::to_string(point.occurrence)});
  }

  // The child's lines until "end"; false when it stopped saying anything.
  static bool RunToEnd(ChildProcess& child) {
    for (std::string line = child.ReadLine(60000); !line.empty(); line = child.ReadLine(60000))
      if (line == "end") return child.Wait() == 0;
    return false;
  }

  void ExpectSavedGameAt(int version) {
    const testing::DemoGame& game = data_->Game();
    for (const std::string& part : testing::DemoGame::Parts()) {
      for (const std::string& file : game.Files(part, version))
        EXPECT_TRUE(fs::exists(Game() / file) && testing::ReadFileBytes(Game() / file) == game.Bytes(file, version))
            << file;
      for (const std::string& file : game.Files(part, version - 1)) {
        if (game.Bytes(file, version).empty()) {
          EXPECT_FALSE(fs::exists(Game() / file)) << file;
        }
      }
    }
    utils::LauncherInfo saved;
    saved.GetContent().LoadChains(String());
    saved.SetDefaults();
    ASSERT_NE(saved.LoadFromFile(utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath()), 0);
    for (const std::string& part : testing::DemoGame::Parts())
      EXPECT_EQ(saved.GetPartVersion(String(part.c_str())), String(testing::DemoGame::VersionText(version).c_str()));
  }
};

TEST_P(ActivityUpdateKillTest, AKilledUpdateResumesAndEndsConsistent) {
  const KillPoint point = GetParam();
  data_->Game().WriteAll(Game(), 1);
  service_->SetLatest(2);
  {
    ChildProcess child = StartChildStoppingAt(point);
    ASSERT_GT(child.pid(), 0);
    std::string line = child.ReadLine(60000);
    while (!line.empty() && line != "stopped" && line != "end") line = child.ReadLine(60000);
    ASSERT_EQ(line, "stopped") << "the child never reached stage " << point.state << " " << point.stage;
    child.Kill();
  }
  {
    ChildProcess child = StartChild();
    ASSERT_TRUE(RunToEnd(child));
  }
  ExpectSavedGameAt(2);
  // A further run finds nothing to do and changes nothing.
  const std::size_t asked = service_->CountRequests("/files/");
  {
    ChildProcess child = StartChild();
    ASSERT_TRUE(RunToEnd(child));
  }
  EXPECT_EQ(service_->CountRequests("/files/"), asked);
  ExpectSavedGameAt(2);
}

INSTANTIATE_TEST_SUITE_P(Stages, ActivityUpdateKillTest,
                         ::testing::Values(KillPoint{"ClearingData", 1, 0, 1}, KillPoint{"AskingService", 2, 2, 1},
                                           KillPoint{"Downloading", 2, 3, 1}, KillPoint{"Unpacking", 2, 4, 1},
                                           KillPoint{"Installing", 2, 5, 1},
                                           KillPoint{"InstallingSecondPart", 2, 5, 2},
                                           KillPoint{"ClearingOldFiles", 3, 0, 1}),
                         [](const ::testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zm
