// The whole update against the test update service: every part of the
// chain asked for, downloaded, unpacked and installed until the service
// has nothing more, with the faults an update meets on the way.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Base/Files/FileInfo.h"
#include "Content/Config/LauncherInfo.h"
#include "Update/Activities/UpdateActivityFixture.h"
#include "Platform/Messages/MessageText.h"
#include "Update/Notices/LauncherMessages.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using testing::ServiceReply;
using testing::ServiceRequest;
using testing::SteppedUpdate;
using testing::UpdateServiceOptions;

// Volume names as 7z writes them (".001") or plain (".1"); by BitTorrent
// with web seeds or over HTTP alone.
struct Road {
  bool paddedVolumes;
  std::int32_t transport;
};

class ActivityUpdateRoadTest : public testing::UpdateActivityTest, public ::testing::WithParamInterface<Road> {
 protected:
  UpdateServiceOptions Options() const override {
    UpdateServiceOptions options = UpdateActivityTest::Options();
    options.paddedVolumeNumbers = GetParam().paddedVolumes;
    return options;
  }
};

TEST_P(ActivityUpdateRoadTest, TheGameGoesFromOneToTwoAndTheServiceIsAskedUntilEveryPartIsLatest) {
  SetTransport(GetParam().transport);
  StartAt(1);
  service_->SetLatest(2);
  ASSERT_TRUE(fs::exists(Game() / "bin" / "legacy.dll"));

  ASSERT_TRUE(RunOnce());
  ExpectGameAt(2);
  EXPECT_FALSE(fs::exists(Game() / "bin" / "legacy.dll"));  // the service file's deletion
  // client, content, then the answer that every part is latest.
  EXPECT_EQ(service_->CountRequests("/update?"), 3u);
  const std::vector<std::wstring> posted = page_.Take();
  EXPECT_EQ(CountLines(posted, std::wstring(L"status 5 ") + testing::Text(L"UPDATE_STATE_COMPLETE")), 1);
  EXPECT_EQ(CountLines(posted, L"status 4 "), 0);
  EXPECT_EQ(CountLines(posted, L"box "), 0);  // the client program is there
  EXPECT_TRUE(log_.Has(L"Update complete. part: \"client\""));
  EXPECT_TRUE(log_.Has(L"Update complete. part: \"content\""));
  // The versions are in the configuration file too.
  {
    utils::LauncherInfo saved;
    saved.GetContent().LoadChains(String());
    saved.SetDefaults();
    ASSERT_NE(saved.LoadFromFile(utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath()), 0);
    EXPECT_EQ(saved.GetPartVersion(L"client"), L"2.0");
    EXPECT_EQ(saved.GetPartVersion(L"content"), L"2.0");
  }

  // Nothing more to do: the next run installs nothing and says so.
  ASSERT_TRUE(RunOnce());
  ExpectGameAt(2);
  EXPECT_EQ(CountLines(page_.Take(), std::wstring(L"status 5 ") + testing::Text(L"UPDATE_STATE_NO_PATCHES")), 1);
}

INSTANTIATE_TEST_SUITE_P(Roads, ActivityUpdateRoadTest,
                         ::testing::Values(Road{true, utils::TRANSPORT_COMBINED}, Road{false, utils::TRANSPORT_HTTP}),
                         [](const ::testing::TestParamInfo<Road>& info) {
                           return std::string(info.param.paddedVolumes ? "Padded" : "Plain") +
                                  (info.param.transport == utils::TRANSPORT_HTTP ? "Http" : "Torrent");
                         });

using ActivityUpdateTest = testing::UpdateActivityTest;

TEST_F(ActivityUpdateTest, ACorruptArchiveIsDeletedAndDownloadedAgainOnTheNextRun) {
  SetTransport(utils::TRANSPORT_HTTP);
  StartAt(1);
  service_->SetLatest(2);
  const std::vector<std::string> volumes = data_->FindPatch("client", 1)->volumes;
  service_->DamageDownloads(volumes.front(), 1);

  ASSERT_TRUE(RunOnce());
  const std::vector<std::wstring> posted = page_.Take();
  EXPECT_EQ(CountLines(posted, std::wstring(L"status 4 ") + testing::Text(L"UPDATE_STATE_CANCELED")), 1);
  EXPECT_EQ(CountLines(posted, testing::Text(L"UPDATE_ERROR_7ZIP_EXTRACT")), 1);
  EXPECT_TRUE(log_.Has(L"Deletion of invalid patch: \""));
  for (const std::string& volume : volumes) EXPECT_FALSE(fs::exists(Updates() / volume)) << volume;
  EXPECT_EQ(Config()->GetPartVersion(L"client"), L"1.0");

  const std::size_t fetched = service_->CountRequests("/files/" + volumes.front());
  ASSERT_TRUE(RunOnce());
  EXPECT_GT(service_->CountRequests("/files/" + volumes.front()), fetched);
  ExpectGameAt(2);
}

// The unpacking folder on a small disk of its own: the update stops with the
// disk-full box, and the log names the patch folder's drive as the box does
// (its mount point here), not a cut of its path.
TEST_F(ActivityUpdateTest, AFullDiskWhileUnpackingNamesTheDriveOfThePatchFolder) {
  SetTransport(utils::TRANSPORT_HTTP);
  StartAt(1);
  service_->SetLatest(2);
  const fs::path work = Game() / "UpdatesData";
  fs::create_directories(work);
  if (::mount("tmpfs", work.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "no tmpfs could be mounted here (" << std::strerror(errno) << "): not run";
  struct Unmount {
    fs::path folder;
    ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
  } unmount{work};

  ASSERT_TRUE(RunOnce());
  const String drive = utils::GetPathDriveRoot(String(Updates().c_str()));
  EXPECT_EQ(log_.Count(L"msg: (disk \"" + drive + L"\" is full)"), 1) << drive.ToUtf8();
  EXPECT_EQ(CountLines(page_.Take(), String::Format(testing::Text(L"APP_ERROR_DISK_FULL1").c_str(), drive)), 1);
  EXPECT_EQ(Config()->GetPartVersion(L"client"), L"1.0");
}

// An answer rewritten for one test: the service's own, changed.
ServiceReply Rewritten(const testing::UpdateService& service, const ServiceRequest& request,
                       const std::string& from, const std::string& to) {
  ServiceReply reply = service.AnswerUpdate(request.target.substr(request.target.find('?') + 1));
  const std::size_t at = reply.body.find(from);
  if (at != std::string::npos) reply.body.replace(at, from.size(), to);
  return reply;
}

TEST_F(ActivityUpdateTest, APartThatWouldBeAskedForWithoutEndFailsTheUpdate) {
  SetTransport(utils::TRANSPORT_HTTP);
  StartAt(1);
  service_->SetLatest(2);
  struct Case {
    const char* why;
    std::string from;
    std::string to;
    const wchar_t* logged;
  } cases[] = {
      // The answers the service must not give end the update at once.
      {"no version", "<version_to>2.0</version_to>", "<version_to></version_to>", L"invalid xml data"},
      {"nothing to install", "<content>", "<content_none>", L"not all parts updated but no update exists"},
      // Installed, but the version would not move on: the same patch again
      // and again.
      {"same version", "<version_to>2.0</version_to>", "<version_to>1.0</version_to>", L"did not move on"},
  };
  for (const Case& c : cases) {
    service_->SetOverride([this, &c](const ServiceRequest& request) -> std::optional<ServiceReply> {
      if (request.Path() != "/update") return std::nullopt;
      ServiceReply reply = Rewritten(*service_, request, c.from, c.to);
      if (c.to == "<content_none>") {
        const std::size_t end = reply.body.find("</content>");
        if (end != std::string::npos) reply.body.replace(end, 10, "</content_none>");
      }
      return reply;
    });
    log_.Clear();
    page_.Take();
    const std::size_t asked = service_->CountRequests("/update?");
    ASSERT_TRUE(RunOnce()) << c.why;
    EXPECT_EQ(service_->CountRequests("/update?"), asked + 1) << c.why;
    EXPECT_TRUE(log_.Has(c.logged)) << c.why;
    EXPECT_EQ(Config()->GetPartVersion(L"client"), L"1.0") << c.why;
    EXPECT_EQ(CountLines(page_.Take(), L"status 4 "), 1) << c.why;
  }
  service_->SetOverride(nullptr);
}

TEST_F(ActivityUpdateTest, APatchOfTheLauncherEndsTheUpdateWithARestartToItsVersion) {
  SetTransport(utils::TRANSPORT_HTTP);
  StartAt(1);
  service_->SetLatest(2);
  // The client's patch handed out as the launcher's: the system part.
  service_->SetOverride([this](const ServiceRequest& request) -> std::optional<ServiceReply> {
    if (request.Path() != "/update") return std::nullopt;
    ServiceReply reply = Rewritten(*service_, request, "<target>client</target>", "<target>launcher</target>");
    const std::string latest = "<part name=\"launcher\" latest=\"1\"/>";
    const std::size_t at = reply.body.find(latest);
    if (at != std::string::npos) reply.body.replace(at, latest.size(), "<part name=\"launcher\" latest=\"0\"/>");
    return reply;
  });
  ASSERT_TRUE(RunOnce());
  EXPECT_TRUE(log_.Has(L"Update complete. part: \"launcher\""));
  EXPECT_FALSE(log_.Has(L"Update complete. part: \"content\""));
  const std::wstring show = L"#" + std::to_wstring(ZM_ON_SHOW_RESTARTMSG) + L" 0 0";
  const std::wstring restart = L"#" + std::to_wstring(ZM_ON_RESTART_LAUNCHER_EVT) + L" ";
  std::vector<std::wstring> posted = page_.Take();
  EXPECT_EQ(CountLines(posted, show), 1);
  EXPECT_EQ(CountLines(posted, restart), 0);
  // The restart follows 1500 ms later, with the apply flag and the version.
  clock_.Advance(1500);
  for (int i = 0; i < 2000 && CountLines(posted, restart) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::vector<std::wstring> more = page_.Take();
    posted.insert(posted.end(), more.begin(), more.end());
  }
  ASSERT_EQ(CountLines(posted, restart), 1);
  for (const std::wstring& line : posted) {
    if (line.rfind(restart, 0) != 0) continue;
    EXPECT_EQ(line.substr(line.rfind(L' ')), L" 1");
    const auto* version = reinterpret_cast<wchar_t*>(std::stoull(line.substr(restart.size())));
    EXPECT_EQ(std::wstring(version), L"2.0");
    platform::FreeMessageText(version);
  }
}

TEST_F(ActivityUpdateTest, AStartWithTheApplyUpdatesFlagOnlyAsksForTheRestartAgain) {
  Config()->settings.GetOptions().Set(utils::INSTALL_MODE_APPLY_UPDATES);
  SteppedUpdate update;
  EXPECT_FALSE(update.Start());
  EXPECT_FALSE(update.IsRunning());
  EXPECT_TRUE(log_.Has(L"OPTION_APPLY_UPDATES found. Previous restart was unsuccessfull, try one more time..."));
  const std::vector<std::wstring> posted = page_.Take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], L"#" + std::to_wstring(ZM_ON_RESTART_LAUNCHER_EVT) + L" 0 0");
  EXPECT_EQ(service_->CountRequests("/update?"), 0u);
}

TEST_F(ActivityUpdateTest, TheStateTextNamesTheTransportAndTheActivityRunsOnItsOwnThread) {
  SetTransport(utils::TRANSPORT_HTTP);
  StartAt(2);
  service_->SetLatest(2);
  ActivityUpdate update;
  EXPECT_NE(update.GetStateText().find(L"Transport type: COMBINED\r\n"), String::npos);
  EXPECT_EQ(update.GetName(), L"ActivityUpdate");
  ASSERT_TRUE(update.Start());
  EXPECT_NE(update.GetStateText().find(L"Transport type: HTTP\r\n"), String::npos);
  // The fake clock stands still; nothing on the way waits for it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!update.HasWorkerEnded() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(update.HasWorkerEnded());
  update.Stop();
  EXPECT_TRUE(log_.Has(L"Update complete"));
  EXPECT_EQ(update.GetState(), ActivityUpdate::IDLE);
  ExpectGameAt(2);
}

}  // namespace
}  // namespace zm
