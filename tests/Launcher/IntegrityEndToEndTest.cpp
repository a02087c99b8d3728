// An integrity check of the client ordered on the launcher's command line,
// run by the launcher program inside a whole update against the test update
// service and its integrity repository: the client's folder has damaged,
// missing and extra files, and one of the two parts is a version behind. A
// client at its latest version is checked before the update goes on; one
// behind is brought up to date first and checked at its new version. The
// repair goes over the transport the configuration names.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Content/Config/LauncherInfo.h"
#include "Launcher/MainWindowProcessFixture.h"
#include "support/Processes/LauncherProcess.h"
#include "support/Servers/SuiteServiceData.h"
#include "support/Servers/UpdateService.h"

namespace {

namespace fs = std::filesystem;
using zm::testing::DemoGame;
using zm::testing::IntegrityRepository;
using zm::testing::ReadBytes;
using zm::testing::ServiceRequest;
using zm::testing::UpdateService;
using zm::testing::WriteBytes;

enum class Damage { SameSize, OtherSize, Missing };

// How the client comes to be checked and what the check finds in the game
// folder.
struct Check {
  const char* name;
  // Versions the client is behind the latest (the content is the other way
  // round: an update is due either way).
  int behind;
  // Files of the client that no update from its version on touches.
  std::vector<std::pair<std::string, Damage>> damaged;
  // Not in the list.
  std::string extra;
  // Named as a binary diff of a listed file: a leftover of an update.
  std::string leftoverDiff;
  // How the update comes to the check.
  std::wstring switchLine;
};

const std::vector<Check> kChecks = {
    // Checked before the update goes on.
    {"ClientAtLatest",
     0,
     {{"data/client.ini", Damage::SameSize}, {"data/help/readme.txt", Damage::OtherSize},
      {"bin/netcode.dll", Damage::Missing}},
     "bin/extra.dll",
     "bin/engine.dll.0000ABCD.xdiff",
     L"Part \"client\" needs integrity. Switching to integrity state..."},
    // Updated first, then checked at its new version.
    {"ClientBehind",
     1,
     {{"data/help/readme.txt", Damage::Missing}},
     "bin/extra.dll",
     "bin/engine.dll.0000ABCD.xdiff",
     L"Found that integrity for part \"client\" has started attribute. Completing integrity process..."},
};

struct Transport {
  const char* name;
  // The configuration's launcher_transport.
  int setting;
};

const Transport kTransports[] = {{"Http", zm::utils::TRANSPORT_HTTP},
                                 {"BitTorrent", zm::utils::TRANSPORT_TORRENT}};

// "bytes=a-b".
bool IsClosedRange(const std::string& range) {
  const std::string unit = "bytes=";
  const std::size_t dash = range.find('-');
  return range.compare(0, unit.size(), unit) == 0 && dash != std::string::npos && dash > unit.size() &&
         dash + 1 < range.size();
}

class IntegrityEndToEndTest : public zm::testing::MainWindowProcessTest,
                              public ::testing::WithParamInterface<std::tuple<Check, Transport>> {
 protected:
  static void SetUpTestSuite() {
    zm::testing::UpdateServiceOptions options;
    options.game.size = 160 * 1024;
    options.volumeSize = "24k";
    options.fullInstalls = false;
    options.level = "1";
    options.integrityRepository = true;
    data_.Build(options);
  }
  static void TearDownTestSuite() { data_.Drop(); }

  void SetUp() override {
    MainWindowProcessTest::SetUp();
    service_ = std::make_unique<UpdateService>(*data_);
    latest_ = service_->Latest();
    ASSERT_GT(latest_, 1);
  }

  const Check& TheCheck() const { return std::get<0>(GetParam()); }
  int TheTransport() const { return std::get<1>(GetParam()).setting; }
  const DemoGame& Game() const { return data_->Game(); }

  int ClientVersion() const { return latest_ - TheCheck().behind; }
  int ContentVersion() const { return latest_ - 1 + TheCheck().behind; }

  // No seeding, so the torrent session starts nothing on the network, on a
  // free port.
  void WriteConfiguration() const {
    WriteBytes((game_ / "SorvoLauncher.cfg").string(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><lang>en</lang>"
               "<launcher_transport>" + std::to_string(TheTransport()) + "</launcher_transport>"
               "<seeding_mode>0</seeding_mode><torrent_ports_begin>0</torrent_ports_begin>"
               "<auto_update>1</auto_update>"
               "<client_ver>" + DemoGame::VersionText(ClientVersion()) + "</client_ver>"
               "<content_ver>" + DemoGame::VersionText(ContentVersion()) + "</content_ver>"
               "<patch_info_urls><item>" + service_->UpdateUrl() + "</item></patch_info_urls></info>\n");
  }

  // Below the service: the client's repository at the latest version.
  std::string Repository(const std::string& below) const {
    return UpdateService::RepositoryTarget(IntegrityRepository::Prefix("client", latest_) + below);
  }
  std::vector<ServiceRequest> RequestsFor(const std::string& path) const {
    std::vector<ServiceRequest> found;
    for (const ServiceRequest& request : service_->Requests())
      if (request.Path() == path) found.push_back(request);
    return found;
  }

  // The update has ended, well or not: the last status it gave the page.
  bool WaitForTheUpdateToEnd() const {
    return WaitFor([this] {
      const std::string trace = Trace();
      return trace.find("\"COMPLETED\")\n") != std::string::npos || trace.find("\"ERROR\")\n") != std::string::npos;
    });
  }

  static zm::testing::SuiteServiceData data_;
  std::unique_ptr<UpdateService> service_;
  int latest_ = 0;
};

zm::testing::SuiteServiceData IntegrityEndToEndTest::data_;

TEST_P(IntegrityEndToEndTest, ARequestedCheckRepairsThePartWithinTheUpdate) {
  const Check& check = TheCheck();
  Game().Write(game_, "client", ClientVersion());
  Game().Write(game_, "content", ContentVersion());
  for (const auto& [path, damage] : check.damaged) {
    const fs::path file = game_ / path;
    switch (damage) {
      case Damage::SameSize: WriteBytes(file.string(), std::string(fs::file_size(file), 'x')); break;
      case Damage::OtherSize: WriteBytes(file.string(), ReadBytes(file.string()) + "tampered"); break;
      case Damage::Missing: ASSERT_TRUE(fs::remove(file)); break;
    }
  }
  WriteBytes((game_ / check.extra).string(), "not in the list");
  WriteBytes((game_ / check.leftoverDiff).string(), "left over");
  WriteConfiguration();
  Page("submit cmd=PCMD_ON_LOAD_LAUNCHER");

  zm::testing::LauncherProcess launcher(program_, {"-integrity_client"});
  ASSERT_TRUE(WaitForTheUpdateToEnd()) << Log();
  EXPECT_NE(Trace().find(Call("setStatusMsg", {English(L"UPDATE_STATE_COMPLETE"), "COMPLETED"})), std::string::npos)
      << Log();
  Page("submit cmd=PCMD_ON_EXIT_YES");
  EXPECT_EQ(launcher.Word(), 0x01000003u);

  // Both parts are exactly at the latest version.
  for (const std::string& part : DemoGame::Parts()) {
    for (const std::string& file : Game().Files(part, latest_))
      EXPECT_TRUE(ReadBytes((game_ / file).string()) == Game().Bytes(file, latest_)) << file;
  }
  // A file the list does not name stays; a diff left beside a listed file
  // goes.
  EXPECT_EQ(ReadBytes((game_ / check.extra).string()), "not in the list");
  EXPECT_FALSE(fs::exists(game_ / check.leftoverDiff));

  // The versions are saved and the order is carried out: neither the
  // request nor its started form is left.
  const std::string saved = Configuration();
  for (const std::string& part : DemoGame::Parts()) {
    EXPECT_NE(saved.find("<" + part + "_ver>" + DemoGame::VersionText(latest_) + "</" + part + "_ver>"),
              std::string::npos)
        << saved;
  }
  EXPECT_EQ(saved.find("integrity_"), std::string::npos) << saved;
  const std::wstring log = Log();
  EXPECT_TRUE(zm::testing::Contains(log, check.switchLine)) << log;
  EXPECT_TRUE(zm::testing::Contains(log, L"Integrity check complete for target client")) << log;

  // The list of the latest version was fetched once; only the damaged and
  // missing files were fetched again, over the transport named.
  EXPECT_EQ(RequestsFor(Repository(".filelist.txt")).size(), 1u);
  std::vector<std::string> repaired;
  for (const auto& entry : check.damaged) repaired.push_back(entry.first);
  for (const std::string& path : repaired) {
    SCOPED_TRACE(path);
    const std::vector<ServiceRequest> torrent = RequestsFor(Repository("/" + path + ".torrent"));
    const std::vector<ServiceRequest> file = RequestsFor(Repository("/" + path));
    int heads = 0;
    int fromStart = 0;
    int pieces = 0;
    for (const ServiceRequest& request : file) {
      if (request.method == "HEAD") ++heads;
      // The HTTP pass asks for the file from its start (resuming what is
      // there); a web seed asks for the ranges of the torrent's pieces.
      if (request.method == "GET" && request.range == "bytes=0-") ++fromStart;
      if (request.method == "GET" && IsClosedRange(request.range)) ++pieces;
    }
    if (TheTransport() == zm::utils::TRANSPORT_HTTP) {
      // Asked whether it is there, then fetched.
      EXPECT_TRUE(torrent.empty());
      EXPECT_EQ(heads, 1);
      EXPECT_EQ(fromStart, 1);
      EXPECT_EQ(file.size(), 2u);
    } else {
      // Its torrent, then its pieces from the torrent's web seed.
      EXPECT_EQ(torrent.size(), 1u);
      EXPECT_GE(pieces, 1);
      EXPECT_EQ(static_cast<std::size_t>(pieces), file.size());
    }
  }
  for (const std::string& file : Game().Files("client", latest_)) {
    if (std::find(repaired.begin(), repaired.end(), file) != repaired.end()) continue;
    EXPECT_TRUE(RequestsFor(Repository("/" + file)).empty()) << file;
    EXPECT_TRUE(RequestsFor(Repository("/" + file + ".torrent")).empty()) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(, IntegrityEndToEndTest,
                         ::testing::Combine(::testing::ValuesIn(kChecks), ::testing::ValuesIn(kTransports)),
                         [](const ::testing::TestParamInfo<std::tuple<Check, Transport>>& info) {
                           return std::string(std::get<0>(info.param).name) + "Over" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
