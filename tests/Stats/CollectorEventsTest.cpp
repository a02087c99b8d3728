// Every event operation of the collector: which events it sends, in which
// order, with which fields, and what else it changes.

#include <gtest/gtest.h>

#include <regex>

#include "Base/Process/CommandLineOptions.h"
#include "StatsTestFixture.h"

namespace stats::testing {
namespace {

using zm::String;
using Sent = std::vector<std::pair<int, std::string>>;

// Tests run operations of the collector inside Collect and compare Take() with the exact list of
// events expected, so a surplus event, a missing one or another order fails. In each pair the
// number tells the two kinds of event apart: 0 goes with the service head, 1 with the launcher
// head.
class CollectorEventsTest : public StatsTest {
 protected:
  // The expected strings rely on the state after both calls: chain f0, client as the current part,
  // launcher 1.0 and client 2.5 installed, and content without a known version.
  void SetUp() override {
    StatsTest::SetUp();
    UseUpdatingClient();
  }

  // The events sent since the last call, transaction ids replaced by "T"
  // and collected in ids_, dates as at the start (dates have tests of
  // their own).
  Sent Take() {
    // Copied and then cleared, so the next call returns only what was sent in between. Tests also
    // call Take() just to drop events they do not care about.
    Sent events = sent_.Events();
    sent_.Clear();
    // Matches exactly 32 upper-case hexadecimal digits. An id in another form is not replaced, and
    // the comparison then fails.
    static const std::regex id("&transaction_id=([0-9A-F]{32})");
    static const std::regex date("&event_date=[^&]*");
    for (auto& event : events) {
      event.second = std::regex_replace(event.second, date, "&event_date=2015-03-04%2009%3a34%3a56%20%2b0000");
      std::smatch match;
      // The id has to be stored before the next statement: the match refers into event.second, and
      // assigning to that string would invalidate it.
      if (std::regex_search(event.second, match, id)) ids_.push_back(match[1]);
      event.second = std::regex_replace(event.second, id, "&transaction_id=T");
    }
    return events;
  }
  // Returns a copy, so a test compares a snapshot and holds no lock while it does.
  GeneralStats General() { return *statistics_->LockGeneralStats(); }
  UpdateStats Update() { return *statistics_->LockUpdateStats(); }

  static std::pair<int, std::string> K0(const std::string& name, const std::string& fields = "") {
    return {0, ServiceHead(name) + fields};
  }
  static std::pair<int, std::string> K1(const std::string& name, const std::string& fields = "") {
    return {1, LauncherHead(name) + fields};
  }

  // Take() appends and does not clear, so the indexes count through a whole test. Equal ids show
  // that a start event and its finish event belong to one transaction.
  std::vector<std::string> ids_;
};

TEST_F(CollectorEventsTest, LauncherStarted) {
  Config()->Fields().statsServiceUrl = L"http://stats.example/api";
  Config()->settings.SetDownloadingSpeedLimit(4096);
  // -postinstall adds the event for the finished client installation, and it goes out before the
  // normal start event. The second start below lacks the option and sends the start event alone.
  Collect([](StatisticsCollector& c) { c.OnLauncherStarted(CommandLineOptions(L"-postinstall -background")); });
  EXPECT_EQ(Take(), (Sent{K1("client_installation_finished"), K0("launcher_started")}));
  // Take() has emptied the events by now, but the base addresses are kept apart from them and can
  // still be compared.
  EXPECT_EQ(sent_.baseUrls, (Sent{{1, "http://stats.example/api"}}));
  EXPECT_TRUE(General().downloadSpeedLimited);

  Collect([](StatisticsCollector& c) { c.OnLauncherStarted(CommandLineOptions(L"-background")); });
  EXPECT_EQ(Take(), (Sent{K0("launcher_started")}));
}

// One operation, two event names: which one is sent depends on whether the parts are complete. The
// early close also names the part at which the installation stood.
TEST_F(CollectorEventsTest, LauncherClosed) {
  Collect([](StatisticsCollector& c) { c.OnLauncherClosed(); });
  EXPECT_EQ(Take(), (Sent{K0("launcher_closed_before_installation_finished", "&chain_id=f0&part_id=client")}));
  Complete({L"launcher", L"client", L"content"});
  Collect([](StatisticsCollector& c) { c.OnLauncherClosed(); });
  EXPECT_EQ(Take(), (Sent{K0("launcher_closed")}));
}

TEST_F(CollectorEventsTest, GameLaunchedCarriesVersionsOfThePartsBeforeTheCurrentOne) {
  const std::string head = "&chain_id=f0&app_type_id=incomplete&game_language=en&windows_scaling=100"
                           "&parameter_name=default";
  // The first number is the index of the current part. At 0 nothing comes before it, so no version
  // is listed; at 2 launcher and client are. With -1 there is no current part and all three are
  // listed, content as unknown.
  const std::pair<int, std::string> cases[] = {
      {0, ""},
      {2, "&launcher_version=1.0&client_version=2.5"},
      {-1, "&launcher_version=1.0&client_version=2.5&content_version=unknown"},
  };
  for (const auto& [current, versions] : cases) {
    Config()->GetContent().SetCurrentPartIndex(current);
    Collect([](StatisticsCollector& c) { c.OnGameLaunched("default"); });
    // Without a current part, at index -1, the field is left out altogether and not sent empty.
    const std::string part = current == 0 ? "&part_id=launcher" : current == 2 ? "&part_id=content" : "";
    EXPECT_EQ(Take(), (Sent{K1("game_launched", head + versions),
                            K0("game_launched_before_install", "&chain_id=f0" + part + "&app_type_id=incomplete")}))
        << current;
  }
  Complete({L"launcher", L"client", L"content"});
  Collect([](StatisticsCollector& c) { c.OnGameLaunched("-a;-b;"); });
  const Sent sent = Take();
  // Fatal, because the next checks index into the list.
  ASSERT_EQ(sent.size(), 2u);
  // Looks for a section of the event only. The point is the app type, now full, and the semicolons
  // in the parameter, which are sent as %3B.
  EXPECT_NE(sent[0].second.find("&app_type_id=full&game_language=en&windows_scaling=100&parameter_name=-a%3B-b%3B"),
            std::string::npos);
  EXPECT_EQ(sent[1], K0("game_launched_after_install", "&chain_id=f0&app_type_id=full"));
}

TEST_F(CollectorEventsTest, UpdateCancelledByUser) {
  // Source of client_version_to=3.0 in the event below; the version it is updated from is the
  // installed 2.5.
  statistics_->LockUpdateStats()->targetVersions[L"client"] = L"3.0";
  Collect([](StatisticsCollector& c) {
    c.BeginDownloadTiming();
    c.OnPartDownloadStarted(L"3.0");
  });
  // Drops the events of the download start. The start itself is needed, since it makes download
  // the running process that the cancel event names.
  Take();
  Collect([](StatisticsCollector& c) { c.OnUpdateCancelledByUser(false); });
  EXPECT_EQ(Take(), (Sent{K0("installation_interrupted", "&chain_id=f0&part_id=client"),
                          K1("pause_game_process",
                             "&game_language=en&app_type_id=incomplete&part_id=client&chain_id=f0"
                             "&process_name=download&client_version_from=2.5&client_version_to=3.0")}));
  EXPECT_TRUE(General().interrupted);
  EXPECT_TRUE(General().downloadInterrupted);
  // The interruption is also kept in the part's download record, not just in the general
  // statistics.
  EXPECT_TRUE(Update().downloadRecords.at("client").interrupted);

  Collect([](StatisticsCollector& c) { c.OnUpdateCancelledByUser(true); });
  // With true as the argument the same event comes without the pair of client versions.
  EXPECT_EQ(Take()[1], K1("pause_game_process",
                          "&game_language=en&app_type_id=incomplete&part_id=client&chain_id=f0&process_name=download"));
  // The launcher is a system part. Cancelling while it is current sends the short event and no
  // pause_game_process.
  Config()->GetContent().SetCurrentPartIndex(0);
  Collect([](StatisticsCollector& c) { c.OnUpdateCancelledByUser(false); });
  EXPECT_EQ(Take(), (Sent{K0("installation_interrupted", "&chain_id=f0&part_id=launcher")}));
}

TEST_F(CollectorEventsTest, UpdateRequestedAndPartUpdates) {
  Config()->settings.SetAutoUpdateType(3);
  SetRunMode(RUN_MODE_CHECK_UPDATES);
  Collect([](StatisticsCollector& c) {
    c.OnUpdateRequested();
    c.OnPartUpdateStarted();
    c.OnPartUpdateFinished();
  });
  // Unlike game_launched, the request lists the versions of all three parts, also of content,
  // which comes after the current one. The two part events carry just the chain and the part.
  EXPECT_EQ(Take(), (Sent{K1("update_request",
                             "&app_type_id=incomplete&game_language=en&chain_id=f0&auto_updates=1"
                             "&enable_update_seeding=1&auto_update_check=1&launcher_version=1.0"
                             "&client_version=2.5&content_version=unknown"),
                          K0("part_update_started", "&chain_id=f0&part_id=client"),
                          K0("part_update_finished", "&chain_id=f0&part_id=client")}));
}

TEST_F(CollectorEventsTest, GameInstallationStartedOnlyForTheFirstNonSystemPart) {
  // A system part sends nothing, yet its target is recorded: version 1.1 is found again at the end
  // of the test.
  Collect([](StatisticsCollector& c) { c.OnGameInstallationStarted(L"launcher", L"1.1"); });
  EXPECT_TRUE(Take().empty());
  Collect([](StatisticsCollector& c) { c.OnGameInstallationStarted(L"client", L"3.0"); });
  EXPECT_EQ(Take(), (Sent{K1("game_installation_started",
                             "&chain_id=f0&is_this_first_game=1&game_language=en&auto_update_start_installation=0"
                             "&client_version_from=2.5&client_version_to=3.0&transaction_id=T"),
                          K0("game_installation_started", "&chain_id=f0")}));
  // The launch becomes available once a part with an app type is complete;
  // that is said once.
  Complete({L"launcher", L"client", L"content"});
  Collect([](StatisticsCollector& c) {
    c.OnGameInstallationStarted(L"content", L"7");
    c.OnGameInstallationStarted(L"content", L"8");
  });
  // The installation was already announced for client, so content does not announce it again. Of
  // the two calls the first reports the available launch, and the second just replaces target
  // version 7 with 8.
  EXPECT_EQ(Take(), (Sent{K0("game_launch_available", "&chain_id=f0")}));
  EXPECT_EQ(General().targets, (std::set<std::string>{"client", "content", "launcher"}));
  EXPECT_EQ(Update().targetVersions.at(L"content"), L"8");
  EXPECT_EQ(Update().targetVersions.at(L"launcher"), L"1.1");
}

TEST_F(CollectorEventsTest, PartDownload) {
  // Stands for a record left by an earlier, interrupted attempt. The new start sets the amount
  // back from 99 to 0 but keeps the flag, and so the finish event below says interrupted=1.
  statistics_->LockUpdateStats()->downloadRecords["client"].interrupted = true;
  statistics_->LockUpdateStats()->downloadRecords["client"].amountOfData = 99;
  // The limit is reported in units of 1024: 2048 becomes value_speed_limit=2.
  Config()->settings.SetDownloadingSpeedLimit(2048);
  Collect([](StatisticsCollector& c) {
    c.OnPartDownloadStarted(L"3.0");
    EXPECT_EQ(c.GetProcessCode(), PROCESS_CODE_DOWNLOAD);
  });
  EXPECT_EQ(Take(), (Sent{K0("part_download_started", "&chain_id=f0&part_id=client"),
                          K1("game_part_download_started",
                             "&app_type_id=incomplete&chain_id=f0&game_language=en&speed_limit=1&value_speed_limit=2"
                             "&client_version_from=2.5&client_version_to=3.0&transaction_id=T")}));
  const PartDownloadRecord started = Update().downloadRecords.at("client");
  EXPECT_TRUE(started.interrupted);
  EXPECT_EQ(started.amountOfData, 0u);

  Collect([](StatisticsCollector& c) {
    c.AddPartDownloadedBytes({L"p.zmpkg", 2048, 2048, 1, L"http", L"1.2.3.4"});
    TransferCounters counters;
    // One second for 2048 bytes gives a speed of 2048 / 1024 / 1 = 2, which the finish event shows
    // for the CDN in total and for the host cdn-1.
    counters.time = 1;
    counters.torrentHashFails = 2;
    counters.AddPayloadBytes(SOURCE_KIND_CDN, L"cdn-1", 2048);
    counters.AddTotalBytes(SOURCE_KIND_CDN, L"cdn-1", 2048);
    // Has to come before the finish, which reports from the record and then removes it.
    c.MergePartTransferCounters(counters);
    c.OnPartDownloadFinished();
    EXPECT_EQ(c.GetProcessCode(), PROCESS_CODE_NONE);
  });
  EXPECT_EQ(Take(), (Sent{K1("game_part_download_finished",
                             "&app_type_id=incomplete&chain_id=f0&game_language=en&client_version_from=2.5"
                             "&client_version_to=3.0&speed_limit=1&value_speed_limit=2&amount_of_data=2048"
                             "&interrupted=1&clean_average_speed_via_cdn=2&average_speed_via_cdn=2"
                             "&clean_average_speed_via_staticseeds=0&average_speed_via_staticseeds=0"
                             "&clean_average_speed_via_p2p=0&average_speed_via_p2p=0"
                             "&cdn_stats=%7B%22cdn-1%22%3A%222%22%7D&torrent_hash_fail=2&transaction_id=T"),
                          K0("part_download_finished", "&chain_id=f0&part_id=client")}));
  ASSERT_EQ(ids_.size(), 2u);
  EXPECT_EQ(ids_[0], ids_[1]);
  EXPECT_EQ(Update().downloadRecords.count("client"), 0u);

  // Nothing downloaded: only the short event, and the record still goes.
  Collect([](StatisticsCollector& c) {
    c.OnPartDownloadStarted(L"3.1");
    c.OnPartDownloadFinished();
  });
  const Sent sent = Take();
  // Two events for the start and one for the finish. With no bytes counted, the long finish event
  // is left out.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], K0("part_download_finished", "&chain_id=f0&part_id=client"));
  // The third id belongs to the second download, which must not reuse the one of the first.
  EXPECT_NE(ids_[2], ids_[0]);
  EXPECT_EQ(Update().downloadRecords.count("client"), 0u);
}

TEST_F(CollectorEventsTest, PreDownloadReportsWhatItAdded) {
  std::list<zm::PatchInfo::ArchivePtr> archives;
  for (const wchar_t* name : {L"a", L"b", L"c"}) {
    auto archive = std::make_shared<zm::PatchInfo::PatchArchive>(name);
    auto volume = std::make_shared<zm::PatchInfo::ArchiveVolumeFile>();
    // The volume suffix does not appear in the event: a.zmpkg.001 is reported as a.zmpkg, and the
    // names are joined with underscores.
    volume->fileName = String(name) + L".zmpkg.001";
    archive->AddVolume(volume);
    archives.push_back(archive);
  }
  {
    // Gives the record a history before the pre-download starts: 1000 bytes, and 10240
    // peer-to-peer bytes in 10 seconds. None of it may show up in the finish event. The block ends
    // the hold on the statistics before the collector is called.
    auto update = statistics_->LockUpdateStats();
    PartDownloadRecord& record = update->downloadRecords["client"];
    record.amountOfData = 1000;
    record.counters.time = 10;
    record.counters.AddPayloadBytesNoHost(SOURCE_KIND_PEER_TO_PEER, 10240);
    record.counters.AddTotalBytesNoHost(SOURCE_KIND_PEER_TO_PEER, 10240);
  }
  Collect([&](StatisticsCollector& c) {
    c.BeginPreloadDownload();
    c.OnPatchPreDownloadStarted(archives, true);
  });
  EXPECT_EQ(Take(), (Sent{K1("game_patch_pre_download_started",
                             "&patch_file_name=a.zmpkg_b.zmpkg_c.zmpkg&speed_limit=0&value_speed_limit=0"
                             "&transaction_id=T&game_language=en")}));
  {
    auto update = statistics_->LockUpdateStats();
    PartDownloadRecord& record = update->downloadRecords["client"];
    // Only this growth is reported: 5000 bytes and not 6000, and speeds of 5120 / 1024 / 5 = 1 for
    // payload and 10240 / 1024 / 5 = 2 in total. Counted from the beginning, the total would be
    // 20480 bytes in 15 seconds, which is below 2.
    record.amountOfData += 5000;
    record.counters.time += 5;
    record.counters.AddPayloadBytesNoHost(SOURCE_KIND_PEER_TO_PEER, 5120);
    record.counters.AddTotalBytesNoHost(SOURCE_KIND_PEER_TO_PEER, 10240);
  }
  // The finish event names the archives passed to it, not those given at the start, so c.zmpkg
  // disappears from the list.
  archives.pop_back();
  Collect([&](StatisticsCollector& c) { c.OnPatchPreDownloadFinished(archives); });
  EXPECT_EQ(Take(), (Sent{K1("game_patch_pre_download_finished",
                             "&patch_file_name=a.zmpkg_b.zmpkg&speed_limit=0&value_speed_limit=0"
                             "&amount_of_data=5000&interrupted=1&clean_average_speed_via_cdn=0"
                             "&average_speed_via_cdn=0&clean_average_speed_via_staticseeds=0"
                             "&average_speed_via_staticseeds=0&clean_average_speed_via_p2p=1"
                             "&average_speed_via_p2p=2&cdn_stats=%7B%22n%2Fa%22%3A%220%22%7D"
                             "&torrent_hash_fail=0&transaction_id=T&game_language=en")}));
  ASSERT_EQ(ids_.size(), 2u);
  EXPECT_EQ(ids_[0], ids_[1]);
}

TEST_F(CollectorEventsTest, HttpFailures) {
  Collect([](StatisticsCollector& c) {
    // The numbers are URL index, attempt, curl error and server status, in that order. The whole
    // address is percent-encoded, and zeros, as in the second call, are sent and not left out.
    c.OnHttpPatchRequestFailed("http://cdn/p a.zmpkg", 1, 2, 22, 404);
    c.OnHttpTorrentFileRequestFailed("http://cdn/t", 2, 0, 7, 0);
  });
  EXPECT_EQ(Take(), (Sent{K1("http_patch_request_failed",
                             "&request_url=http%3A%2F%2Fcdn%2Fp%20a.zmpkg&request_url_index=1"
                             "&request_attempt_index=2&curl_error_code=22&server_status_code=404"),
                          K1("http_patch_torrent_file_request_failed",
                             "&request_url=http%3A%2F%2Fcdn%2Ft&request_url_index=2&request_attempt_index=0"
                             "&curl_error_code=7&server_status_code=0")}));
}

TEST_F(CollectorEventsTest, UnpackAndInstall) {
  statistics_->LockUpdateStats()->targetVersions[L"client"] = L"3.0";
  const std::string versions = "&client_version_from=2.5&client_version_to=3.0";
  Collect([](StatisticsCollector& c) {
    c.OnPartUnpackStarted();
    EXPECT_EQ(c.GetProcessCode(), PROCESS_CODE_UNPACK);
    c.BeginPatchUnpack(L"p.zmpkg");
  });
  // The clock counts milliseconds, so 4000 is reported as unpack_time=4.
  clock_.Advance(4000);
  Collect([](StatisticsCollector& c) {
    c.EndPatchUnpack(L"p.zmpkg");
    // Must come before the finish, which reports the flag. It belongs to the unpack stage: the
    // install stage below starts with interrupted=0.
    c.MarkInterrupted();
    c.OnPartUnpackFinished(true);
  });
  EXPECT_EQ(Take(), (Sent{K0("part_unpack_started", "&chain_id=f0&part_id=client"),
                          K1("game_part_unpack_started",
                             "&app_type_id=incomplete&chain_id=f0&game_language=en" + versions + "&transaction_id=T"),
                          K0("part_unpack_finished", "&chain_id=f0&part_id=client"),
                          K1("game_part_unpack_finished", "&game_language=en" + versions +
                                                              "&app_type_id=incomplete&chain_id=f0&unpack_time=4"
                                                              "&interrupted=1&transaction_id=T")}));
  // After a successful unpack the record still exists, but its time and flag are back at their
  // initial values.
  EXPECT_EQ(Update().unpackRecords.at("client").seconds, 0u);
  EXPECT_FALSE(Update().unpackRecords.at("client").interrupted);

  Collect([](StatisticsCollector& c) {
    c.OnPartInstallStarted();
    EXPECT_EQ(c.GetProcessCode(), PROCESS_CODE_INSTALL);
  });
  // Reported in whole seconds, rounded down: 6500 becomes install_time=6.
  clock_.Advance(6500);
  Collect([](StatisticsCollector& c) { c.OnPartInstallFinished(true); });
  EXPECT_EQ(Take(), (Sent{K0("part_install_started", "&chain_id=f0&part_id=client"),
                          K1("game_part_install_started",
                             "&app_type_id=incomplete&chain_id=f0&game_language=en" + versions + "&transaction_id=T"),
                          K0("part_install_finished", "&chain_id=f0&part_id=client"),
                          K1("game_part_install_finished", versions +
                                                               "&game_language=en&chain_id=f0&app_type_id=incomplete"
                                                               "&install_time=6&interrupted=0&transaction_id=T")}));
  // Two ids for each stage: start and finish share one, and unpack and install differ.
  ASSERT_EQ(ids_.size(), 4u);
  EXPECT_EQ(ids_[0], ids_[1]);
  EXPECT_EQ(ids_[2], ids_[3]);
  EXPECT_NE(ids_[0], ids_[2]);

  // Failed stages send only the short events; the records are still kept.
  Collect([](StatisticsCollector& c) {
    c.OnPartUnpackStarted();
    c.OnPartUnpackFinished(false);
    c.OnPartInstallStarted();
  });
  clock_.Advance(2000);
  Collect([](StatisticsCollector& c) {
    c.OnPartInstallFinished(false);
    // A failed install also ends the running process, so later events do not name it.
    EXPECT_EQ(c.GetProcessCode(), PROCESS_CODE_NONE);
  });
  const Sent sent = Take();
  // Both starts send two events and both failed finishes one, hence the indexes 2 and 5 for the
  // finishes.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[2], K0("part_unpack_finished", "&chain_id=f0&part_id=client"));
  EXPECT_EQ(sent[5], K0("part_install_finished", "&chain_id=f0&part_id=client"));
  // After a failure the time is kept and not reset, unlike after the successful stages above.
  EXPECT_EQ(Update().installRecords.at("client").seconds, 2u);
}

TEST_F(CollectorEventsTest, IntegrityAndErrors) {
  Collect([](StatisticsCollector& c) {
    // Set before the check starts, because the start event reports it as type_launch=manual.
    c.SetManualIntegrityLaunch();
    c.OnIntegrityRequested();
    c.OnIntegrityStarted();
    c.OnIntegrityFinished(123456);
    // The process name comes from the argument; no install has been started here. The version to
    // update to is unknown because no target was recorded.
    c.OnErrorOccurred(PROCESS_CODE_INSTALL);
  });
  EXPECT_EQ(Take(), (Sent{K0("integrity_request", "&chain_id=f0&part_id=client"),
                          K1("integrity_game_part_started",
                             "&game_language=en&client_version=2.5&type_launch=manual&transaction_id=T"),
                          K0("integrity_started", "&chain_id=f0&part_id=client"),
                          K0("integrity_finished", "&chain_id=f0&part_id=client"),
                          K1("integrity_game_part_finished",
                             "&game_language=en&client_version=2.5&amount_of_data=123456&transaction_id=T"),
                          K1("error_occurred",
                             "&game_language=en&client_version_from=2.5&client_version_to=unknown"
                             "&app_type_id=incomplete&chain_id=f0&process_name=install")}));
  // The start and finish of the check share one id. The short events and the error event carry
  // none.
  ASSERT_EQ(ids_.size(), 2u);
  EXPECT_EQ(ids_[0], ids_[1]);
  EXPECT_EQ(Update().integrityAmount, 123456u);
}

TEST_F(CollectorEventsTest, GameInstallationFinished) {
  Collect([](StatisticsCollector& c) {
    // Comes before the installation starts. The versions found at this point are what the finish
    // event later gives as the "from" values.
    c.OnUpdateActivityCreated();
    c.OnGameInstallationStarted(L"client", L"3.0");
  });
  clock_.Advance(61000);
  // Not complete: no events, the start versions stay, and with nothing
  // pending no upload and no reset.
  Collect([](StatisticsCollector& c) {
    c.SetStatisticsUrl("http://updates.example");
    c.OnGameInstallationFinished();
  });
  // Drops the events, but the id of the installation start stays in ids_ for the comparison at the
  // end.
  Take();
  // The 61000 milliseconds are recorded even though the installation is not complete yet.
  EXPECT_EQ(General().updateTime, 61u);
  EXPECT_FALSE(Update().startVersions.empty());
  EXPECT_EQ(General().targets.count("client"), 1u);

  // The installed version changes while the recorded start version stays, so the event can say
  // from 2.5 to 3.0. Parts that did not change are listed too, with equal values.
  Config()->SetPartVersion(L"client", L"3.0");
  Complete({L"launcher", L"client", L"content"});
  Collect([](StatisticsCollector& c) { c.OnGameInstallationFinished(); });
  EXPECT_EQ(Take(), (Sent{K1("game_installation_finished",
                             "&chain_id=f0&app_type_id=full&game_language=en&transaction_id=T"
                             "&launcher_version_from=1.0&launcher_version_to=1.0&client_version_from=2.5"
                             "&client_version_to=3.0&content_version_from=unknown&content_version_to=unknown"),
                          K0("game_installation_finished", "&chain_id=f0")}));
  ASSERT_EQ(ids_.size(), 2u);
  // The id given at the start lasts through the first, incomplete finish and is used for the real
  // one.
  EXPECT_EQ(ids_[0], ids_[1]);
  // A reported installation clears the start versions.
  EXPECT_TRUE(Update().startVersions.empty());
  EXPECT_EQ(sent_.baseUrls, (Sent{{0, "http://updates.example"}}));
}

TEST_F(CollectorEventsTest, InstallationOfSystemPartsAloneSendsNoFinish) {
  // All parts are complete, so that cannot be the reason for the silence below: the launcher, a
  // system part, is the only target.
  Complete({L"launcher", L"client", L"content"});
  Collect([](StatisticsCollector& c) {
    c.OnUpdateActivityCreated();
    c.OnGameInstallationStarted(L"launcher", L"2.0");
    c.OnGameInstallationFinished();
  });
  EXPECT_TRUE(Take().empty());
  // As no finish was reported, the start versions remain.
  EXPECT_FALSE(Update().startVersions.empty());
}

}  // namespace
}  // namespace stats::testing
