// One update of the client part as the update actions report it, against a
// loopback statistics service: two patches downloaded (one over HTTP, one
// by BitTorrent after a long stall), unpacked (with a file operation that
// had to be retried) and installed, then the installation finished.

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

#include "Base/Errors/Exception.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Process/CommandLineOptions.h"
#include "StatsTestFixture.h"
#include "support/Servers/HttpFixtureServer.h"

namespace stats::testing {
namespace {

namespace pt = boost::property_tree;
using zm::testing::HttpFixtureServer;

class ScriptedUpdateTest : public StatsTest {
 protected:
  std::unique_ptr<Statistics> MakeStatistics() override { return std::make_unique<Statistics>(); }

  void After(std::uint64_t ms) { clock_.Advance(ms); }
  // The targets of the requests to paths beginning with prefix, in order.
  std::vector<std::string> Sent(const std::string& prefix) {
    std::vector<std::string> targets;
    for (const auto& request : server_.Requests()) {
      if (request.target.rfind(prefix, 0) == 0) targets.push_back(request.target);
    }
    return targets;
  }
  // The part of a kind 0 request naming the event and its fields.
  static std::string EventOf(const std::string& target) { return target.substr(target.find("&event=") + 7); }

  HttpFixtureServer server_;
};

TEST_F(ScriptedUpdateTest, OneUpdateFillsTheRecordsAndReachesTheService) {
  UseUpdatingClient();
  Config()->Fields().statsServiceUrl = zm::String(server_.Url("/launcher-stats").c_str());

  Collect([](StatisticsCollector& c) {
    c.OnLauncherStarted(CommandLineOptions(L""));
    c.OnUpdateActivityCreated();
    c.OnPartUpdateStarted();
  });
  Collect([&](StatisticsCollector& c) {
    c.SetStatisticsUrl(server_.Url("/updates"));
    c.OnUpdateRequested();
    c.SetVersionsAndLanguage(L"en", L"2.5", L"3.0");
    c.OnGameInstallationStarted(L"client", L"3.0");
    c.OnPartDownloadStarted(L"3.0");
    c.BeginDownloadTiming();
  });

  // The torrent stalls for five minutes, then moves again.
  const auto tick = [this](std::int64_t rate) { Collect([rate](StatisticsCollector& c) { c.OnTorrentStateTick(rate); }); };
  tick(0);
  for (int second = 0; second < 300; ++second) {
    After(1000);
    tick(0);
  }
  After(1000);
  tick(50000);

  const PatchDownloadInfo overHttp{L"a.zmpkg", 1000, 1000, 2, L"http", L"10.0.0.7"};
  const PatchDownloadInfo byTorrent{L"b.zmpkg", 2000, 2048, 300, L"ptp", L""};
  Collect([&](StatisticsCollector& c) {
    TransferCounters http;
    http.time = 2;
    http.AddPayloadBytes(SOURCE_KIND_CDN, L"cdn-1", 1000);
    http.AddTotalBytes(SOURCE_KIND_CDN, L"cdn-1", 1000);
    c.SetUpdateStatsPending();
    c.AddPartDownloadedBytes(overHttp);
    c.MergePartTransferCounters(http);
    TransferCounters peers;
    peers.time = 300;
    peers.torrentHashFails = 1;
    peers.AddPayloadBytesNoHost(SOURCE_KIND_PEER_TO_PEER, 2000);
    peers.AddTotalBytesNoHost(SOURCE_KIND_PEER_TO_PEER, 2600);
    c.SetUpdateStatsPending();
    c.AddPartDownloadedBytes(byTorrent);
    c.MergePartTransferCounters(peers);
    c.RecordPatchDownloads({overHttp, byTorrent});
    c.EndDownloadTiming();
    c.OnPartDownloadFinished();
    c.OnPartUnpackStarted();
    c.BeginPatchUnpack(L"a.zmpkg");
  });
  After(3000);
  Collect([](StatisticsCollector& c) {
    c.EndPatchUnpack(L"a.zmpkg");
    c.BeginPatchUnpack(L"b.zmpkg");
  });
  // Moving an unpacked file fails once; the retry waits a second.
  static bool failedOnce = false;
  failedOnce = false;
  EXPECT_TRUE(zm::utils::FileOpRetry(L"x", L"y",
                                     [](const wchar_t*, const wchar_t*, zm::utils::SysFileOperationCallback, void*) {
                                       if (failedOnce) return true;
                                       failedOnce = true;
                                       throw zm::SysException(32u, ZM_HERE);
                                     },
                                     L"move safe: rename:"));
  After(2000);
  Collect([](StatisticsCollector& c) {
    c.EndPatchUnpack(L"b.zmpkg");
    c.OnPartUnpackFinished(true);
    c.OnPartInstallStarted();
    c.BeginInstallTiming();
    c.BeginFileDiffTiming();
  });
  After(4000);
  Collect([](StatisticsCollector& c) {
    c.RecordFileDiffTime(L"data/x.pak", 0);
    c.EndInstallTiming();
    c.OnPartInstallFinished(true);
    c.OnPartUpdateFinished();
  });
  Config()->SetPartVersion(L"client", L"3.0");
  Complete({L"launcher", L"client", L"content"});
  Collect([](StatisticsCollector& c) { c.OnGameInstallationFinished(); });

  // The part records as the events read them, and what stays.
  {
    const UpdateStats update = *statistics_->LockUpdateStats();
    EXPECT_EQ(update.downloadRecords.count("client"), 0u);
    EXPECT_EQ(update.unpackRecords.at("client").seconds, 0u);
    EXPECT_FALSE(update.unpackRecords.at("client").interrupted);
    EXPECT_EQ(update.installRecords.at("client").seconds, 4u);
    EXPECT_TRUE(update.startVersions.empty());
  }
  // Uploaded: the collector starts over.
  EXPECT_EQ(statistics_->LockGeneralStats()->targets.size(), 0u);

  // Everything sent is on the server once the messengers have ended.
  Statistics::SetInstanceForTesting(nullptr);
  statistics_.reset();

  std::vector<std::string> serviceEvents;
  for (const std::string& target : Sent("/updates/nginx_stats?")) serviceEvents.push_back(EventOf(target));
  EXPECT_EQ(serviceEvents, (std::vector<std::string>{
                               "launcher_started",
                               "part_update_started&chain_id=f0&part_id=client",
                               "game_installation_started&chain_id=f0",
                               "part_download_started&chain_id=f0&part_id=client",
                               "part_download_finished&chain_id=f0&part_id=client",
                               "part_unpack_started&chain_id=f0&part_id=client",
                               "part_unpack_finished&chain_id=f0&part_id=client",
                               "part_install_started&chain_id=f0&part_id=client",
                               "part_install_finished&chain_id=f0&part_id=client",
                               "part_update_finished&chain_id=f0&part_id=client",
                               "game_installation_finished&chain_id=f0",
                           }));

  std::vector<std::string> launcherEvents;
  std::map<std::string, std::string> fields;
  for (const std::string& target : Sent("/launcher-stats/launcher/")) {
    const std::string name = target.substr(25, target.find('?') - 25);
    launcherEvents.push_back(name);
    fields[name] = target.substr(target.find("&session_id=") + 44);
  }
  EXPECT_EQ(launcherEvents, (std::vector<std::string>{
                                "update_request", "game_installation_started", "game_part_download_started",
                                "game_part_download_finished", "game_part_unpack_started", "game_part_unpack_finished",
                                "game_part_install_started", "game_part_install_finished",
                                "game_installation_finished"}));
  const std::string download = fields["game_part_download_finished"];
  EXPECT_EQ(download.substr(0, download.find("&transaction_id=")),
            "&app_type_id=incomplete&chain_id=f0&game_language=en&client_version_from=2.5&client_version_to=3.0"
            "&speed_limit=0&value_speed_limit=0&amount_of_data=3000&interrupted=1&clean_average_speed_via_cdn=0"
            "&average_speed_via_cdn=0&clean_average_speed_via_staticseeds=0&average_speed_via_staticseeds=0"
            "&clean_average_speed_via_p2p=0&average_speed_via_p2p=0&cdn_stats=%7B%22cdn-1%22%3A%220%22%7D"
            "&torrent_hash_fail=1");
  EXPECT_NE(fields["game_part_unpack_finished"].find("&unpack_time=6&interrupted=1&"), std::string::npos);
  EXPECT_NE(fields["game_part_install_finished"].find("&install_time=4&interrupted=0&"), std::string::npos);

  const auto posts = server_.Requests();
  const auto document = std::find_if(posts.begin(), posts.end(), [](const auto& r) { return r.method == "POST"; });
  ASSERT_NE(document, posts.end());
  EXPECT_EQ(document->target, "/updates/stats/");
  EXPECT_EQ(document->Header("Content-Type"), "application/xml;charset=UTF-8");
  std::istringstream in(document->body);
  pt::ptree tree;
  pt::read_xml(in, tree);
  const pt::ptree& general = tree.get_child("protocol.general_stats");
  const std::pair<const char*, const char*> expected[] = {
      {"id", kInstallationId},
      {"version_from", "2.5"},
      {"version_to", "3.0"},
      {"language", "en"},
      {"date_utc", "2015-03-04T09:34:56"},
      {"interrupted", "false"},
      {"download_speed_limited", "false"},
      {"targets.<xmlattr>.active", "content"},
      {"targets.target.<xmlattr>.id", "client"},
      {"update_time", "311"},
      {"unpack_time", "6"},
      {"bdiffs_time", "4"},
      {"download_interrupted", "true"},
      {"unpack_interrupted", "true"},
      {"bdiffs_interrupted", "false"},
      {"download_time", "301"},
      {"download_size", "3000"},
      {"download_average_speed", "9"},
      {"download_size_per_peer_type.http.<xmlattr>.download_size", "1000"},
      {"download_size_per_peer_type.http.<xmlattr>.peers_count", "1"},
      {"bdiff_per_file_time.file.<xmlattr>.name", "x.pak"},
      {"bdiff_per_file_time.file.<xmlattr>.time", "4"},
      {"upload_size", "0"},
      {"files_count_ic", "0"},
  };
  for (const auto& [path, value] : expected) EXPECT_EQ(general.get<std::string>(path), value) << path;

  std::vector<std::string> patches;
  for (const auto& patch : tree.get_child("protocol.patches")) {
    const pt::ptree& p = patch.second;
    patches.push_back(p.get<std::string>("patch_name") + " " + p.get<std::string>("protocol") + " " +
                      p.get<std::string>("patch_size") + " " + p.get<std::string>("download_time") + " " +
                      p.get<std::string>("unpack_time") + " " + p.get<std::string>("fully_downloaded") + " " +
                      p.get<std::string>("parallel_downloaded") + " " + p.get<std::string>("server_ip"));
  }
  EXPECT_EQ(patches, (std::vector<std::string>{"a.zmpkg http 1000 2 3 true false 10.0.0.7",
                                               "b.zmpkg p2p 2000 300 3 false false 0.0.0.0"}));
}

}  // namespace
}  // namespace stats::testing
