// The client's own update pieces pointed at the test update service: the
// update-information action asks it, the download action fetches the
// volumes (by BitTorrent from the web seeds, or over HTTP), the unpack
// action unpacks them with the 7-Zip library and the diff library decodes
// the diffs against the game's files, until the game folder holds exactly
// the newest version the service offers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/Files/ServiceXml.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Engines/Keldiff/KeldiffObject.h"
#include "Update/Actions/Download/ActionDownloadPatches.h"
#include "Update/Actions/ServiceQuery/ActionGetUpdateInfo.h"
#include "Update/Actions/Unpack/ActionUnpack.h"
#include "Update/Actions/Foundation/Alerts/UnpackAlerts.h"
#include "Update/Actions/DownloadFixture.h"
#include "support/Game/ArchiveBuilder.h"
#include "support/Game/DemoGameChecks.h"
#include "support/Servers/UpdateService.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using testing::DemoGame;
using testing::UpdateService;
using testing::UpdateServiceData;
using testing::UpdateServiceOptions;

// What one round did.
struct Round {
  std::string target;
  std::string archive;
  int diffs = 0;
  bool unpacked = false;
};

class UpdateServiceClientTest : public testing::DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    UpdateServiceOptions options;
    options.game.size = 160 * 1024;
    options.volumeSize = "24k";
    data_ = std::make_unique<UpdateServiceData>(data_folder_.path() / "service", options);
    service_ = std::make_unique<UpdateService>(*data_);
    Config()->Fields().patchInfoUrls = {String(service_->UpdateUrl().c_str())};
    // As the update activity leaves them before its parts.
    fs::create_directories(Game() / "UpdatesData" / "temp");
  }
  void TearDown() override {
    service_.reset();
    DownloadTest::TearDown();
  }

  fs::path Game() const { return folder_.path(); }
  void StartAt(int version) {
    data_->Game().WriteAll(Game(), version);
    for (const std::string& part : DemoGame::Parts())
      Config()->SetPartVersion(String(part.c_str()), String(DemoGame::VersionText(version).c_str()));
  }

  // One round as the update activity runs it for a part: ask, download,
  // unpack, install, record the version. False when every part was latest.
  bool RunRound(Round& round) {
    PatchInfo info;
    {
      ActionGetUpdateInfo ask(&info, false);
      Run(ask);
      EXPECT_FALSE(ask.IsFailed());
    }
    if (info.AreAllPartsLatest()) return false;
    round.target = info.target.ToUtf8();
    EXPECT_EQ(info.GetArchives().size(), 1u);
    if (info.GetArchives().empty()) return false;
    round.archive = info.GetArchives().front()->GetName().ToUtf8();
    {
      ActionDownloadPatches download(info.target, &info);
      Run(download);
      EXPECT_FALSE(download.IsFailed());
    }
    const PatchInfo::ArchivePtr archive = info.GetArchives().front();
    const String folder = archive->GetWorkFolder(info.target);
    {
      ActionUnpack unpack(info.target);
      EXPECT_EQ(unpack.AddPackage(archive, folder, false), 1);
      Run(unpack);
      while (AlertPtr alert = unpack.PopAlert())
        round.unpacked = round.unpacked || dynamic_cast<const unpack_complete_alert*>(alert.get()) != nullptr;
    }
    if (!round.unpacked) return false;
    round.diffs = Install(fs::path(folder.ToUtf8()));
    Config()->SetPartVersion(info.target, info.version_to);
    // The activity's clean-up: the part's update data goes.
    fs::remove_all(utils::GetPartWorkFolder(info.target).ToUtf8());
    for (const String& path : archive->GetVolumePaths()) fs::remove(path.ToUtf8());
    return true;
  }

  // What the install stage does with an unpacked patch, done plainly:
  // folders made, whole files moved in, diffs decoded against the game's
  // files (their checksum checked), the service file's deletions done.
  // The number of diffs applied.
  int Install(const fs::path& patch) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(patch)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    keldiff::keldiffobj diffs;
    int applied = 0;
    for (const fs::path& path : entries) {
      const fs::path relative = fs::relative(path, patch);
      if (*relative.begin() == "_service") continue;
      if (fs::is_directory(path)) {
        fs::create_directories(Game() / relative);
        continue;
      }
      const std::string name = relative.filename().string();
      const std::string suffix = ".xdiff";
      if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        fs::rename(path, Game() / relative);
        continue;
      }
      const std::string stem = name.substr(0, name.size() - suffix.size());
      const std::string checksum = stem.substr(stem.rfind('.') + 1);
      const fs::path target = Game() / relative.parent_path() / stem.substr(0, stem.rfind('.'));
      const fs::path output = target.string() + ".new";
      EXPECT_EQ(diffs.DecodeQuiet(String(target.c_str()).c_str(), String(output.c_str()).c_str(),
                                  String(path.c_str()).c_str()),
                0)
          << relative;
      EXPECT_EQ(std::stoul(checksum, nullptr, 16), UpdateServiceData::Adler32(testing::ReadFileBytes(output)))
          << relative;
      fs::rename(output, target);
      ++applied;
    }
    ServiceXml service(String(patch.c_str()));
    if (service.Load()) {
      for (int i = 0; i < service.GetFilesToDeleteCount(); ++i)
        fs::remove(Game() / service.GetFileToDelete(i).ToUtf8());
    }
    return applied;
  }

  // The game folder holds the version's files and nothing else of the game.
  void ExpectGameAt(int version) {
    testing::ExpectGameAt(data_->Game(), Game(), version, [this](const std::string& part) {
      return Config()->GetPartVersion(String(part.c_str())).ToUtf8();
    });
  }

  testing::TempFolder data_folder_;
  std::unique_ptr<UpdateServiceData> data_;
  std::unique_ptr<UpdateService> service_;
};

TEST_F(UpdateServiceClientTest, TheGameGoesFromVersionOneToTwoAndThenToThree) {
  StartAt(1);
  service_->SetLatest(2);
  std::vector<Round> rounds;
  for (Round round; RunRound(round); round = Round()) rounds.push_back(round);
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_EQ(rounds[0].target, "client");
  EXPECT_EQ(rounds[0].archive, "client_1_2");
  EXPECT_EQ(rounds[1].target, "content");
  EXPECT_EQ(rounds[1].archive, "content_1_2");
  for (const Round& round : rounds) EXPECT_GT(round.diffs, 0) << round.archive;
  ExpectGameAt(2);
  EXPECT_FALSE(fs::exists(Game() / "bin" / "legacy.dll"));
  // By BitTorrent from the web seeds (the HTTP sources serve as seeds too),
  // nothing over the HTTP stage.
  EXPECT_GT(service_->CountRequests("/seeds/"), 0u);
  EXPECT_EQ(log_.Count(L"). file: \""), 0);
  EXPECT_EQ(service_->CountRequests("/torrents/"), data_->FindPatch("client", 1)->volumes.size() +
                                                       data_->FindPatch("content", 1)->volumes.size());

  // Over HTTP alone to the next version.
  SetTransport(utils::TRANSPORT_HTTP);
  service_->SetLatest(3);
  const std::size_t seeds = service_->CountRequests("/seeds/");
  rounds.clear();
  for (Round round; RunRound(round); round = Round()) rounds.push_back(round);
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_EQ(rounds[1].archive, "content_2_3");
  ExpectGameAt(3);
  EXPECT_FALSE(fs::exists(Game() / "content" / "intro.txt"));
  EXPECT_EQ(service_->CountRequests("/seeds/"), seeds);
  EXPECT_GT(log_.Count(L"). file: \""), 0);
}

TEST_F(UpdateServiceClientTest, AGameWithoutVersionGetsTheWholeLatestVersion) {
  SetTransport(utils::TRANSPORT_HTTP);
  std::vector<Round> rounds;
  for (Round round; RunRound(round); round = Round()) rounds.push_back(round);
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_EQ(rounds[0].archive, "client_full_3");
  EXPECT_EQ(rounds[1].archive, "content_full_3");
  EXPECT_EQ(rounds[0].diffs + rounds[1].diffs, 0);
  ExpectGameAt(3);
}

TEST_F(UpdateServiceClientTest, ADamagedVolumeFailsTheUnpackingAndArrivesWholeNextTime) {
  StartAt(1);
  service_->SetLatest(2);
  SetTransport(utils::TRANSPORT_HTTP);
  const std::vector<std::string>& volumes = data_->FindPatch("client", 1)->volumes;
  service_->DamageDownloads(volumes.front(), 1);
  Round round;
  EXPECT_FALSE(RunRound(round));
  EXPECT_FALSE(round.unpacked);
  EXPECT_EQ(round.archive, "client_1_2");

  // As the unpacking stage does with an archive that fails: its volumes go.
  for (const std::string& volume : volumes) fs::remove(Updates() / volume);
  fs::remove_all(utils::GetPartWorkFolder(L"client").ToUtf8());
  std::vector<Round> rounds;
  for (round = Round(); RunRound(round); round = Round()) rounds.push_back(round);
  ASSERT_EQ(rounds.size(), 2u);
  ExpectGameAt(2);
}

}  // namespace
}  // namespace zm
