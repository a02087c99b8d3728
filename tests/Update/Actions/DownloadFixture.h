#pragma once
// What the patch download tests share: a game folder with its update
// folder, the statistics of one test, the page recorder, the loopback HTTP
// server as update CDN, and the torrent session kept on loopback. The
// fake clock moves only as a test steps its action.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Content/ContentTexts.h"
#include "Content/PatchInfo.h"
#include "Engines/Torrent/Torrents.h"
#include "Stats/StatsTestFixture.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Actions/Foundation/PatchFilesOnDisk.h"
#include "Update/Actions/ServiceQuery/ActionGetUpdateInfo.h"
#include "support/Desktop/PageRecord.h"
#include "support/LocalizedTexts.h"
#include "support/Servers/HttpFixtureServer.h"

namespace zm::testing {

// One patch file of an answer: its name, archive id, size and sources.
struct AnswerFile {
  std::string name;
  std::string patchId;
  std::size_t size = 0;
  std::vector<std::string> http;
  std::vector<std::string> torrents;
  std::vector<std::string> webSeeds;
};

// The update service's answer for the part client of chain f0, the files
// listed as content, or as preload with every part at its latest version.
inline std::string MakeAnswer(const std::vector<AnswerFile>& files, bool preload = false) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><parts>";
  for (const char* part : {"launcher", "client", "content"})
    xml += std::string("<part name=\"") + part + "\" latest=\"" + (preload || part[0] == 'l' ? "1" : "0") + "\"/>";
  xml += "</parts><target>client</target><version_from>1.0</version_from><version_to>1.1</version_to>";
  xml += preload ? "<preload>" : "<content>";
  for (const AnswerFile& file : files) {
    xml += "<file patchid=\"" + file.patchId + "\"><name>" + file.name + "</name><size>" +
           std::to_string(file.size) + "</size>";
    for (std::size_t i = 0; i < file.http.size(); ++i)
      xml += "<http name=\"cdn" + std::to_string(i + 1) + "\">" + file.http[i] + "</http>";
    for (const std::string& url : file.torrents) xml += "<torrent>" + url + "</torrent>";
    if (!file.webSeeds.empty()) {
      xml += "<web_seeds>";
      for (const std::string& url : file.webSeeds) xml += "<url>" + url + "</url>";
      xml += "</web_seeds>";
    }
    xml += "</file>";
  }
  xml += preload ? "</preload>" : "</content>";
  return xml + "</patch>";
}

inline std::wstring Text(const wchar_t* key) { return utils::GetConfiguredText(key); }

// The bytes as a file server gives them, byte ranges honoured.
inline FixtureResponse Served(const std::string& data) {
  FixtureResponse response = FixtureResponse::Text(data);
  response.ranges = true;
  return response;
}

// A small file system of its own on a folder, for as long as it lives
// (mounting needs the right to; Mounted says whether it worked).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::filesystem::path& folder)
      : folder_(folder), mounted_(::mount("zmtest", folder.c_str(), "tmpfs", 0, "size=256k") == 0) {}
  ~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return mounted_; }

 private:
  std::filesystem::path folder_;
  bool mounted_;
};

class DownloadTest : public stats::testing::StatsTest {
 protected:
  void SetUp() override {
    StatsTest::SetUp();
    LoadBuiltInTexts();
    UseUpdatingClient();
    std::filesystem::create_directories(Updates());
    ptp::Torrents::Instance().SetNetworkProfile(ptp::NetworkProfile::Loopback(false));
  }
  void TearDown() override {
    ptp::Torrents::Instance().Shutdown();
    ptp::Torrents::Instance().SetStallTimeout(ptp::Torrents::kDefaultStallTimeoutSeconds);
    ptp::Torrents::Instance().SetNetworkProfile(ptp::NetworkProfile::Production());
    StatsTest::TearDown();
  }

  std::filesystem::path Updates() const { return folder_.path() / "Updates"; }
  std::string UpdateFile(const std::string& name) const { return (Updates() / name).string(); }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  void SetTransport(std::int32_t transport) { Config()->settings.SetLauncherTransport(transport); }

  // The answer as the update-information action leaves it: read, and
  // matched against the files already in the update folder.
  PatchInfo Parse(const std::string& answer) {
    std::optional<PatchInfo> info = ActionGetUpdateInfo::parseUpdateInfo(String(answer.c_str()), false);
    EXPECT_TRUE(info.has_value());
    if (!info) return PatchInfo();
    ScanDownloadedPatchFiles(*info);
    return *info;
  }

  // Steps the action as the update activity does until it is done; the
  // fake clock moves by advanceMs at every step.
  void Run(Action& action, std::uint64_t advanceMs = 10, std::chrono::seconds limit = std::chrono::seconds(90)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!action.IsDone() && std::chrono::steady_clock::now() < end) {
      action.Step();
      clock_.Advance(advanceMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(action.IsDone());
  }

  // The sent events of that name.
  std::vector<std::string> Events(const std::string& name) {
    std::vector<std::string> found;
    for (const std::string& text : sent_.Texts())
      if (text.find("event=" + name + "&") != std::string::npos || text.find("/" + name + "?") != std::string::npos)
        found.push_back(text);
    return found;
  }

  // The paths the server was asked for, in order.
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const FixtureRequest& request : server_.Requests()) targets.push_back(request.target);
    return targets;
  }

  HttpFixtureServer server_;
  PageRecord page_;
};

}  // namespace zm::testing
