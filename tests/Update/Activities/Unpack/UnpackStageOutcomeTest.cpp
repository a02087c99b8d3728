/*
 * Checks what the unpack stage makes of its archives, using real archive files in a temporary game
 * folder. Each test builds archives, hands them to an ActionUnpack through the outcome's Register,
 * and then looks at the files on disk and at the archives' download state. One test steps the
 * action to its end and expects a marker; the other damages a volume and expects Register itself
 * to refuse it.
 */
#include "Update/Activities/Unpack/UnpackStageOutcome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <map>
#include <string>
#include <thread>

#include "Base/Files/LauncherPaths.h"
#include "Content/PatchFolder.h"
#include "Update/Actions/Unpack/ActionUnpack.h"
#include "support/Game/ArchiveBuilder.h"
#include "support/TempFolder.h"

namespace {

using zm::String;
using ArchivePtr = zm::PatchInfo::ArchivePtr;
using Volume = zm::PatchInfo::ArchiveVolumeFile;

constexpr wchar_t kPart[] = L"content";

// Real archives in a game folder's download folder, downloaded as the
// download stage leaves them, and the stage's outcome over them without
// the activity.
class UnpackStageOutcomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = folder_.path() / "game";
    std::filesystem::create_directories(game_ / "Updates");
    std::filesystem::create_directories(game_ / "UpdatesData" / "temp");
    zm::utils::LauncherPaths::Instance().Init(String(game_.c_str()).c_str(), L"SorvoLauncher");
  }
  void TearDown() override { zm::utils::LauncherPaths::Instance().Reset(); }

  // Builds a real archive from one 4096-byte file and describes each volume made in a
  // PatchArchive, as if it had been downloaded. The folders from SetUp must exist already, since
  // the volumes are moved and not copied.
  ArchivePtr MakeArchive(const std::string& name) {
    zm::testing::ArchiveBuilder builder(folder_.path() / "sources" / name);
    builder.AddFile("data/" + name + ".bin", zm::testing::RandomBytes(4096, 7));
    auto archive = std::make_shared<zm::PatchInfo::PatchArchive>(String(name.c_str()));
    for (const auto& made : builder.Build(name, {})) {
      auto volume = std::make_shared<Volume>();
      volume->fileName = String(made.filename().c_str());
      volume->patchId = archive->GetName();
      // The size is read before the rename below, while the file is still at its old path. It is
      // the full size, so a file cut short later no longer agrees with it.
      volume->size = std::filesystem::file_size(made);
      volume->downloaded = true;
      std::filesystem::rename(made, VolumePath(*volume));
      archive->AddVolume(volume);
    }
    return archive;
  }

  static std::filesystem::path VolumePath(const Volume& volume) {
    return std::filesystem::path(GetPatchFolder().ToUtf8()) / volume.fileName.ToUtf8();
  }

  static UnpackStageOutcome MakeOutcome() { return UnpackStageOutcome(kPart, L"Content", GetPatchFolder()); }

  zm::testing::TempFolder folder_;
  std::filesystem::path game_;
};

TEST_F(UnpackStageOutcomeTest, AnArchiveUnpackedCompletelyGetsItsMarker) {
  const ArchivePtr archive = MakeArchive("one");
  // For this part the unpack path of a finished archive is an empty regular file, not a folder,
  // and that file is the marker.
  const std::filesystem::path marker = archive->GetUnpackDir(kPart).ToUtf8();
  ActionUnpack action(kPart);
  UnpackStageOutcome outcome = MakeOutcome();
  ASSERT_TRUE(outcome.Register(action, {archive}));
  EXPECT_FALSE(std::filesystem::exists(marker));

  bool ok = true;
  // Alerts are read after every step, the last one included, because IsDone is looked at only
  // afterwards. The loop also ends when ReadAlerts returns false, so ok tells success from
  // failure.
  do {
    action.Step();
    ok = outcome.ReadAlerts(action);
    // As the activity's thread does.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (ok && !action.IsDone());
  EXPECT_TRUE(ok);
  EXPECT_TRUE(std::filesystem::is_regular_file(marker));
  EXPECT_EQ(std::filesystem::file_size(marker), 0u);
  EXPECT_TRUE(archive->IsDownloaded());
}

TEST_F(UnpackStageOutcomeTest, ACorruptArchiveIsSentBackForDownloadAndOnlyItsVolumesAreDeleted) {
  const ArchivePtr good = MakeArchive("good");
  const ArchivePtr corrupt = MakeArchive("corrupt");
  const std::filesystem::path goodVolume = VolumePath(*good->GetVolumes().front());
  const std::filesystem::path corruptVolume = VolumePath(*corrupt->GetVolumes().front());
  // One byte less than the recorded size is enough: the volume is still there, but incomplete.
  std::filesystem::resize_file(corruptVolume, std::filesystem::file_size(corruptVolume) - 1);
  const std::list<ArchivePtr> archives = {good, corrupt};

  ActionUnpack action(kPart);
  UnpackStageOutcome outcome = MakeOutcome();
  // No step is run in this test, so the damage has to be found while registering.
  EXPECT_FALSE(outcome.Register(action, archives));

  EXPECT_TRUE(good->IsDownloaded());
  EXPECT_FALSE(corrupt->IsDownloaded());
  for (const auto& volume : corrupt->GetVolumes()) EXPECT_EQ(volume->state, Volume::VFS_HTTP);
  // Register only changes the state; the file stays until DeleteSentBack is called.
  EXPECT_TRUE(std::filesystem::exists(corruptVolume));

  // Both archives are passed, so the outcome has to pick out the one sent back and leave the good
  // volume alone.
  outcome.DeleteSentBack(archives);
  EXPECT_FALSE(std::filesystem::exists(corruptVolume));
  EXPECT_TRUE(std::filesystem::exists(goodVolume));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(corrupt->GetUnpackDir(kPart).ToUtf8())));
}

}  // namespace
