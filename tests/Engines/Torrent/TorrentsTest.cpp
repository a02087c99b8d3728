// The session wrapper against a real swarm on 127.0.0.1: peers of the
// torrent library in this process and the HTTP fixture server as web seed.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "Engines/Torrent/PeerStatisticsReport.h"
#include "Engines/Torrent/PeerTransferTable.h"
#include "Engines/Torrent/Torrents.h"
#include "Stats/StatsTestFixture.h"
#include "support/Servers/HttpFixtureServer.h"
#include "support/TempFolder.h"
#include "support/Servers/TorrentSwarm.h"

namespace zm::ptp {
namespace {

using zm::testing::FixtureResponse;
using zm::testing::HttpFixtureServer;
using zm::testing::LoopbackPeer;
using zm::testing::MakeTestBytes;
using zm::testing::MakeTorrentFile;
using zm::testing::ReadBytes;
using zm::testing::TempFolder;
using zm::testing::WaitUntil;
using zm::testing::WriteBytes;

// 1,049,810 bytes: the extra 1234 keep the end off a 16 KiB boundary, so the download also has to
// handle a short last block.
constexpr std::size_t kSize = 1024 * 1024 + 1234;

// Keeps what a flush hands over.
class RecordingReport : public stats::PeerStatisticsReport {
 public:
  void AddPeerTransfers(const std::map<std::string, stats::PeerTransferRecord>& handed,
                        std::uint64_t /*sessionUptimeSeconds*/) override {
    // Keeps only the latest flush; the counter shows whether there was more than one.
    ++flushes;
    peers = handed;
  }

  int flushes = 0;
  std::map<std::string, stats::PeerTransferRecord> peers;
};

// A running session on loopback, the current part "client" in the
// statistics, and a game folder with an update folder and a seed folder.
class TorrentsTest : public stats::testing::StatsTest {
 protected:
  // Virtual because SetUp already needs the answer for Init; a derived fixture cannot change the
  // mode afterwards, as Init leaves a running session's mode alone.
  virtual bool ForbidUpload() const { return false; }
  // Web seeds on loopback with a "seed" query need this off.
  virtual bool SsrfMitigation() const { return false; }

  // The folders and the seed file must exist before a test makes a torrent from them. The network
  // profile is set before Init, so that the session starts with the loopback settings.
  void SetUp() override {
    StatsTest::SetUp();
    UseUpdatingClient();
    stats::PeerTransferTable::Instance().TakeAll();
    std::filesystem::create_directories(Update());
    std::filesystem::create_directories(Seeds());
    data_ = MakeTestBytes(kSize, 3);
    WriteBytes(SeedFile(), data_);
    Torrents().SetNetworkProfile(NetworkProfile::Loopback(SsrfMitigation()));
    ASSERT_TRUE(Torrents().Init(0, ForbidUpload()));
  }

  // The session object is a singleton, so the rate limit, stall time-out and network profile would
  // otherwise carry over into the next test. The table is emptied after Shutdown, because
  // connections that end there may still add their bytes.
  void TearDown() override {
    Torrents().SetDownloadRateLimit(0);
    Torrents().Shutdown();
    Torrents().SetStallTimeout(Torrents::kDefaultStallTimeoutSeconds);
    Torrents().SetNetworkProfile(NetworkProfile::Production());
    stats::PeerTransferTable::Instance().TakeAll();
    StatsTest::TearDown();
  }

  static ptp::Torrents& Torrents() { return Torrents::Instance(); }
  std::filesystem::path Update() const { return folder_.path() / "update"; }
  std::filesystem::path Seeds() const { return folder_.path() / "seeds"; }
  std::string SeedFile() const { return (Seeds() / "vol.7z.001").string(); }
  std::string TorrentFile() const { return (Update() / "vol.7z.001.torrent").string(); }
  // The download runs under a name of its own and takes the torrent's name only when it is
  // finished, so an incomplete file is never found under the final name.
  String Target() const { return String((Update() / "vol.7z.001.download").c_str()); }

  // The seed file as a web seed serves it.
  FixtureResponse SeedFileAnswer() const {
    FixtureResponse file;
    file.bodyFile = SeedFile();
    // A web seed is asked for parts of the file, so the server has to honour range requests.
    file.ranges = true;
    return file;
  }

  void MakeTorrent(const zm::testing::TorrentFileOptions& options = {}) {
    MakeTorrentFile(SeedFile(), TorrentFile(), options);
  }

  // The defaults add a torrent without any source; a test then connects a peer or adds web seeds
  // itself.
  std::int32_t Add(std::vector<String> webSeeds = {}, std::int32_t connections = 1) {
    TorrentAddParams params;
    params.torrentFile = String(TorrentFile().c_str());
    params.targetFile = Target();
    params.webSeeds = std::move(webSeeds);
    params.connectionsPerSeed = connections;
    return Torrents().AddTorrent(params);
  }

  // The first event taken so far that matches, waiting for more while there
  // is none; every event taken is kept in events_.
  template <typename Match>
  std::optional<TorrentEvent> WaitForEvent(Match&& match, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    // Looks through the events already taken. PopAlerts hands each event out once, so an earlier
    // wait may have removed the one wanted now from the queue.
    const auto matching = [&]() -> std::optional<TorrentEvent> {
      const auto found = std::find_if(events_.begin(), events_.end(), match);
      if (found == events_.end()) return std::nullopt;
      return *found;
    };
    // Must come before the polling, or an event that is already in events_ would be waited for
    // until the deadline.
    if (auto event = matching()) return event;
    WaitUntil(
        [&] {
          bool found = false;
          // Goes through the whole batch even after a match, so that no event is lost to later
          // waits. The match is tested before the move, which may leave the event empty.
          for (TorrentEvent& event : Torrents().PopAlerts()) {
            found = found || match(event);
            events_.push_back(std::move(event));
          }
          return found;
        },
        deadline);
    // Searches again from the start and returns a copy of the first match, or nothing if the
    // deadline passed.
    return matching();
  }

  // Compares the id too, as events of a torrent removed earlier in the test may still be in the
  // list.
  bool WaitFinished(std::int32_t id) {
    return WaitForEvent([&](const TorrentEvent& e) {
             return e.type == TorrentEventType::TorrentFinished && e.torrentId == id;
           }).has_value();
  }

  // The end of a download as the transfer action does it: the finished
  // file takes the torrent's name.
  void FinishAsTheActionDoes(std::int32_t id) {
    // A failed assertion ends this helper but not the calling test, which goes on to its own
    // checks.
    ASSERT_TRUE(WaitFinished(id));
    String name;
    ASSERT_TRUE(Torrents().GetName(id, name));
    Torrents().RenameFile(id, String((Update() / name.ToUtf8()).c_str()).c_str());
      // The rename is carried out in the background, so the new file may be looked at only after
      // this event.
      ASSERT_TRUE(WaitForEvent([&](const TorrentEvent& e) {
      return e.type == TorrentEventType::FileRenamed && e.torrentId == id;
    }));
  }

  std::string data_;
  std::vector<TorrentEvent> events_;

};

// The whole way of a download from one peer: add, connect, finish, rename. In between, each query
// of the session is compared with what is known about the file.
TEST_F(TorrentsTest, DownloadsFromALoopbackPeerIntoItsTarget) {
  MakeTorrent();
  LoopbackPeer seeder("-lt0D80-");
  seeder.Seed(TorrentFile(), Seeds().string());
  const std::int32_t id = Add();
  ASSERT_NE(kNoTorrent, id);
  EXPECT_TRUE(Torrents().IsValid(id));
  String name;
  ASSERT_TRUE(Torrents().GetName(id, name));
  EXPECT_EQ(String(L"vol.7z.001"), name);
  // The test connects the two sides directly, so it does not depend on a tracker or on peer
  // discovery.
  ASSERT_TRUE(Torrents().ConnectPeer(id, "127.0.0.1", seeder.Port()));

  ASSERT_TRUE(WaitFinished(id));
  // Compared inside EXPECT_TRUE, so that a failure does not print two strings of a megabyte each.
  EXPECT_TRUE(data_ == ReadBytes(Target().ToUtf8()));
  TorrentStatus status;
  ASSERT_TRUE(Torrents().GetStatus(id, status));
  // Either state is right, since the torrent may pass from finished to seeding before it is asked.
  EXPECT_TRUE(status.state == TORRENT_FINISHED || status.state == TORRENT_SEEDING) << status.state;
  EXPECT_EQ(static_cast<std::int64_t>(kSize), status.totalWantedDone);
  float progress = 0;
  ASSERT_TRUE(Torrents().GetProgress(id, progress));
  EXPECT_EQ(1.0f, progress);
  std::uint64_t payload = 0;
  ASSERT_TRUE(Torrents().GetPayloadDownloaded(id, payload));
  // Not an exact figure: a block that arrives twice counts twice as payload.
  EXPECT_GE(payload, kSize);
  std::int64_t age = -1;
  std::uint32_t value = 0;
  ASSERT_TRUE(Torrents().GetAgeAndStatusValue(id, age, value));
  EXPECT_EQ(0, age);  // the test's clock stands still
  EXPECT_EQ(kSize, value);
  std::array<std::uint8_t, 20> hash{};
  ASSERT_TRUE(Torrents().GetInfoHash(id, hash));
  // The extra parentheses keep the comma in the template arguments from splitting the macro's
  // arguments.
  EXPECT_NE((std::array<std::uint8_t, 20>{}), hash);
  // Works on the events gathered while waiting for the finish, so it must come after WaitFinished.
  EXPECT_TRUE(std::any_of(events_.begin(), events_.end(), [&](const TorrentEvent& e) {
    return e.type == TorrentEventType::StateChanged && e.torrentId == id && e.state == TORRENT_DOWNLOADING;
  }));

  const String text = Torrents().GetInfoText();
  // Position 0 means that the text begins with this heading.
  EXPECT_EQ(0u, text.find(L"Torrent information:\r\nState"));
  EXPECT_NE(String::npos, text.find(String::Format(L"running  %d", Torrents().GetListenPort())));
  EXPECT_NE(String::npos, text.find(L"vol.7z.001"));

  FinishAsTheActionDoes(id);
  EXPECT_TRUE(data_ == ReadBytes((Update() / "vol.7z.001").string()));
  EXPECT_FALSE(std::filesystem::exists(Target().ToUtf8()));

  SessionStatus session;
  ASSERT_TRUE(Torrents().GetSessionStatus(session));
  EXPECT_GE(session.totalPayloadDownload, static_cast<std::int64_t>(kSize));
  // The total contains the protocol's own bytes besides the payload, so it cannot be smaller.
  EXPECT_GE(session.totalDownload, session.totalPayloadDownload);
}

// No peer is connected, so all data must come over HTTP. One URL with three connections becomes
// three web seeds that differ only in a seed query.
TEST_F(TorrentsTest, DownloadsFromAWebSeedAloneWithoutItsQuery) {
  MakeTorrent();
  HttpFixtureServer server;
  server.Answer("/patch/vol.7z.001", SeedFileAnswer());
  const std::int32_t id = Add({String(server.Url("/patch/vol.7z.001").c_str())}, 3);
  ASSERT_NE(kNoTorrent, id);
  std::set<String> seeds;
  ASSERT_TRUE(Torrents().GetWebSeeds(id, seeds));
  EXPECT_EQ(3u, seeds.size());
  EXPECT_EQ(1u, seeds.count(String(server.Url("/patch/vol.7z.001?seed=2").c_str())));

  FinishAsTheActionDoes(id);
  EXPECT_TRUE(data_ == ReadBytes((Update() / "vol.7z.001").string()));
  const auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  // The query only serves to tell the seeds apart inside the session; each request must reach the
  // server without it.
  for (const auto& request : requests) EXPECT_EQ("/patch/vol.7z.001", request.target);
}

// The server answers the first request with 404 and later ones with the file, so the download can
// finish only if the seed is used again after its failure.
TEST_F(TorrentsTest, AFailedWebSeedIsRestoredAndServesAgain) {
  MakeTorrent();
  HttpFixtureServer server;
  server.AnswerOnce("/v", FixtureResponse::Text("gone", 404));
  server.Answer("/v", SeedFileAnswer());
  const String url(server.Url("/v").c_str());
  const std::int32_t id = Add({url});
  ASSERT_NE(kNoTorrent, id);

  ASSERT_TRUE(WaitForEvent([&](const TorrentEvent& e) {
    // The event names the seed by the URL that was added, which is what lets a caller remove and
    // add exactly that one.
    return e.type == TorrentEventType::UrlSeed && e.torrentId == id && e.url == url;
  }));
  // The library never asks a failed seed again on its own.
  Torrents().RemoveWebSeed(id, url);
  // The single 404 is used up by now, so the next request gets the file.
  Torrents().AddWebSeeds(id, {url});
  ASSERT_TRUE(WaitFinished(id));
  EXPECT_TRUE(data_ == ReadBytes(Target().ToUtf8()));
}

// Three kinds of source deliver parts of one file. Each must end up in the table under its own
// type, and the flush must hand on the same records.
TEST_F(TorrentsTest, PeersAreClassifiedIntoTheStatistics) {
  MakeTorrent();
  // Our own kind of peer and a static seed share the swarm with a web seed.
  LoopbackPeer launcher("-ZM0GJ0-");
  launcher.Seed(TorrentFile(), Seeds().string());
  LoopbackPeer staticSeed("-lt0D80-");
  staticSeed.Seed(TorrentFile(), Seeds().string());
  HttpFixtureServer server;
  server.Answer("/v", SeedFileAnswer());
  // Slowly, so that every source joins before the file is complete.
  ASSERT_TRUE(Torrents().SetDownloadRateLimit(64 * 1024));
  const std::int32_t id = Add();
  ASSERT_TRUE(Torrents().ConnectPeer(id, "127.0.0.1", launcher.Port()));
  ASSERT_TRUE(Torrents().ConnectPeer(id, "127.0.0.1", staticSeed.Port()));
  // Both peers must have delivered something before the web seeds join; otherwise a fast web seed
  // could complete the file and leave a peer without a record.
  ASSERT_TRUE(WaitUntil([&] { return launcher.PayloadUploaded() > 0 && staticSeed.PayloadUploaded() > 0; }));
  Torrents().AddWebSeeds(id, {String(server.Url("/v?seed=1").c_str()), String(server.Url("/v?seed=2").c_str())});
  ASSERT_TRUE(server.WaitForRequests(1));
  // Lifted once all sources are in use; at 64 KiB a second the rest could take about 16 seconds.
  ASSERT_TRUE(Torrents().SetDownloadRateLimit(0));
  ASSERT_TRUE(WaitFinished(id));
  // The connections end, and with them their accounting.
  Torrents().RemoveTorrent(id, false);
  ASSERT_TRUE(WaitUntil([&] { return launcher.ConnectedPeers() == 0 && staticSeed.ConnectedPeers() == 0; }));

  std::map<std::string, stats::PeerTransferRecord> table;
  {
    // TakeAll empties the table, so the records are put back for the flush below. The lock covers
    // both steps, as the session's own thread may write to the table.
    std::lock_guard<std::recursive_mutex> lock(stats::PeerTransferTable::Instance().Mutex());
    table = stats::PeerTransferTable::Instance().TakeAll();
    for (const auto& [key, record] : table) stats::PeerTransferTable::Instance().Record(key) = record;
  }
  std::set<std::int32_t> types;
  std::int64_t payload = 0;
  for (const auto& [key, record] : table) {
    types.insert(record.peerType);
    payload += record.payloadBytes;
    EXPECT_GE(record.totalBytes, record.payloadBytes) << key;
    // The peers were connected by hand and web seeds have no such source, so no provider is known
    // for any of them.
    EXPECT_EQ(stats::PEER_PROVIDER_NONE, record.provider) << key;
    if (record.peerType == stats::PEER_TYPE_WEB_SEEDS) {
      // Position 0 makes this a test of the key's beginning: zeros in place of the id, then the
      // server's address.
      EXPECT_EQ(0u, key.find(std::string(40, '0') + "/127.0.0.1:" + std::to_string(server.Port()))) << key;
      EXPECT_EQ(stats::SOURCE_KIND_CDN, record.sourceKind);
    } else if (record.peerType == stats::PEER_TYPE_LAUNCHER) {
      EXPECT_EQ(0u, key.find("2d5a4d30474a302d")) << key;  // "-ZM0GJ0-"
    } else {
      EXPECT_EQ(stats::PEER_TYPE_STATIC_SEEDS, record.peerType) << key;
      EXPECT_EQ(stats::SOURCE_KIND_STATIC_SEEDS, record.sourceKind) << key;
    }
  }
  // Compares the whole set, so a type that is missing and one that should not be there both fail.
  EXPECT_EQ((std::set<std::int32_t>{stats::PEER_TYPE_STATIC_SEEDS, stats::PEER_TYPE_WEB_SEEDS,
                                     stats::PEER_TYPE_LAUNCHER}),
            types);
  // Who delivered how much is up to the swarm; together they delivered it
  // all.
  EXPECT_GE(payload, static_cast<std::int64_t>(kSize));

  // The flush hands every peer over as the table held it.
  RecordingReport report;
  Torrents().FlushPeerStatistics(report);
  EXPECT_EQ(1, report.flushes);
  EXPECT_EQ(table, report.peers);
  EXPECT_TRUE(stats::PeerTransferTable::Instance().TakeAll().empty());
}

// Adding the same torrent twice gives the id it already has, not a second download. After the
// removal that id stays invalid and a new add gets a different one.
TEST_F(TorrentsTest, TheSameContentKeepsItsIdAndRemovalCanDeleteFiles) {
  MakeTorrent();
  LoopbackPeer seeder;
  seeder.Seed(TorrentFile(), Seeds().string());
  const std::int32_t id = Add();
  ASSERT_NE(kNoTorrent, id);
  EXPECT_EQ(id, Add());
  ASSERT_TRUE(Torrents().ConnectPeer(id, "127.0.0.1", seeder.Port()));
  ASSERT_TRUE(WaitFinished(id));

  // With true the downloaded files are deleted as well, not just the torrent.
  Torrents().RemoveTorrent(id, true);
  EXPECT_FALSE(Torrents().IsValid(id));
  TorrentStatus status;
  EXPECT_FALSE(Torrents().GetStatus(id, status));
  // The files are deleted in the background after RemoveTorrent has returned, so their absence has
  // to be waited for.
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(Target().ToUtf8()); }));
  // A new add is a new torrent with a new id.
  const std::int32_t again = Add();
  EXPECT_NE(kNoTorrent, again);
  EXPECT_NE(id, again);
}

// Between Shutdown and Init each call must fail in an orderly way: no id, false, an empty list or
// a log line. After Init the same object has to download again.
TEST_F(TorrentsTest, ShutdownThenInitReusesTheSession) {
  MakeTorrent();
  LoopbackPeer seeder;
  seeder.Seed(TorrentFile(), Seeds().string());
  const std::int32_t before = Add();
  ASSERT_NE(kNoTorrent, before);
  Torrents().Shutdown();

  EXPECT_EQ(kNoTorrent, Add());
  EXPECT_FALSE(Torrents().IsValid(before));
  float progress = 0;
  EXPECT_FALSE(Torrents().GetProgress(before, progress));
  EXPECT_TRUE(Torrents().PopAlerts().empty());
  EXPECT_EQ(String(L"Torrent is stopped\r\n"), Torrents().GetInfoText());
  EXPECT_EQ(0u, Torrents().GetSessionUptime());
  // Cleared first, so that the line found must come from the call that follows.
  log_.Clear();
  Torrents().AddWebSeeds(before, {L"http://127.0.0.1/x"});
  EXPECT_TRUE(log_.Has(L"ERROR:\tTorrent session not initialized"));

  ASSERT_TRUE(Torrents().Init(0, false));
  // Init on a running session succeeds without doing anything, even when it asks for the other
  // upload mode.
  EXPECT_TRUE(Torrents().Init(0, true));  // running: the mode stays
  log_.Clear();
  std::set<String> seeds;
  EXPECT_FALSE(Torrents().GetWebSeeds(12345, seeds));
  EXPECT_TRUE(log_.Has(L"ERROR:\tTorrent with handle 12345 not found"));
  const std::int32_t id = Add();
  ASSERT_NE(kNoTorrent, id);
  // Ids are not handed out again after a restart, so a caller still holding an old one cannot
  // reach a new torrent with it.
  EXPECT_NE(before, id);
  ASSERT_TRUE(Torrents().ConnectPeer(id, "127.0.0.1", seeder.Port()));
  ASSERT_TRUE(WaitFinished(id));
  EXPECT_TRUE(data_ == ReadBytes(Target().ToUtf8()));
}

// Each step sets up one reason for refusal and removes or replaces it before the next. Where
// several reasons could give the same result, the log shows that the intended one applied.
TEST_F(TorrentsTest, TorrentsThatCouldWriteElsewhereAreRefused) {
  MakeTorrent();
  // No save folder: never the current folder.
  TorrentAddParams noTarget;
  noTarget.torrentFile = String(TorrentFile().c_str());
  EXPECT_EQ(kNoTorrent, Torrents().AddTorrent(noTarget));
  // A copy of the first parameters, so the torrent file is good and only the missing folder can be
  // the reason.
  TorrentAddParams missingFolder = noTarget;
  missingFolder.targetFile = String((folder_.path() / "nowhere" / "x.download").c_str());
  EXPECT_EQ(kNoTorrent, Torrents().AddTorrent(missingFolder));

  // A link in the place of the target file.
  TempFolder elsewhere;
  // The download would be written through this link into another folder.
  std::filesystem::create_symlink(elsewhere.path() / "victim", Target().ToUtf8());
  EXPECT_EQ(kNoTorrent, Add());
  // Without this the link would also cause the refusals below and hide whether the names were
  // checked at all.
  std::filesystem::remove(Target().ToUtf8());

  // A file name the validator refuses.
  zm::testing::MakeMultiFileTorrent(Seeds().string(), "pack", {{"ok.bin", 1000}, {"bad:name.bin", 1000}},
                                    TorrentFile());
  // The new torrent replaced the old one under the same path, so Add needs no other parameters;
  // clearing the log ties the line below to this attempt.
  log_.Clear();
  EXPECT_EQ(kNoTorrent, Add());
  EXPECT_TRUE(log_.Has(L"Torrent file name refused"));

  // A link the torrent would create.
  zm::testing::MakeMultiFileTorrent(Seeds().string(), "linked", {{"ok.bin", 1000}}, TorrentFile(),
                                    {{"escape", "../../../../etc/passwd"}});
  log_.Clear();
  EXPECT_EQ(kNoTorrent, Add());
  EXPECT_TRUE(log_.Has(L"contains a link"));

  // Unreadable torrent files and empty paths.
  WriteBytes(TorrentFile(), "not a torrent");
  EXPECT_EQ(kNoTorrent, Add());
  TorrentAddParams empty;
  // Neither a torrent file nor a target is given here.
  EXPECT_EQ(kNoTorrent, Torrents().AddTorrent(empty));
}

// Only one file is expected, but more of them are a warning and not a refusal. The torrent's name
// is then that of its first file, "a.bin", and not the folder name "pack".
TEST_F(TorrentsTest, ATorrentOfSeveralFilesIsAddedWithAWarning) {
  zm::testing::MakeMultiFileTorrent(Seeds().string(), "pack", {{"a.bin", 40000}, {"sub/b.bin", 30000}},
                                    TorrentFile());
  LoopbackPeer seeder;
  seeder.Seed(TorrentFile(), Seeds().string());
  log_.Clear();
  const std::int32_t id = Add();
  ASSERT_NE(kNoTorrent, id);
  EXPECT_TRUE(log_.Has(L"WARNING:\tTorrent " + String(TorrentFile().c_str()) + L" contains 2 files instead of 1."));
  String name;
  ASSERT_TRUE(Torrents().GetName(id, name));
  EXPECT_EQ(String(L"a.bin"), name);
  ASSERT_TRUE(Torrents().ConnectPeer(id, "127.0.0.1", seeder.Port()));
  ASSERT_TRUE(WaitFinished(id));
  // The first file is the target; the others lie below the torrent's name.
  EXPECT_TRUE(ReadBytes((Seeds() / "pack" / "a.bin").string()) == ReadBytes(Target().ToUtf8()));
  // The remaining files keep their path inside the torrent, but below a folder with the reported
  // name: pack/sub/b.bin ends up as update/a.bin/sub/b.bin.
  EXPECT_TRUE(ReadBytes((Seeds() / "pack" / "sub" / "b.bin").string()) ==
              ReadBytes((Update() / "a.bin" / "sub" / "b.bin").string()));
}

// Limits are often not applied to local addresses, so this shows that the loopback profile does
// apply them.
TEST_F(TorrentsTest, TheDownloadRateLimitHoldsForLoopbackPeers) {
  MakeTorrent();
  LoopbackPeer seeder;
  seeder.Seed(TorrentFile(), Seeds().string());
  // Set before the torrent is added, so that nothing arrives at full speed first.
  ASSERT_TRUE(Torrents().SetDownloadRateLimit(16 * 1024));
  const std::int32_t id = Add();
  ASSERT_TRUE(Torrents().ConnectPeer(id, "127.0.0.1", seeder.Port()));
  // Unlimited, the whole file crosses loopback in a fraction of this time;
  // at the limit barely a tenth of it can. (A slow machine only slows it.)
  ASSERT_TRUE(WaitUntil([&] { return seeder.PayloadUploaded() > 0; }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::uint64_t payload = 0;
  ASSERT_TRUE(Torrents().GetPayloadDownloaded(id, payload));
  // Two seconds at 16 KiB a second make about 32 KiB; the bound of 262,452 bytes leaves ample room
  // for a burst at the start.
  EXPECT_LT(payload, kSize / 4);

  // At the limit the whole file would take about 64 seconds, longer than the 30 that WaitFinished
  // allows.
  ASSERT_TRUE(Torrents().SetDownloadRateLimit(0));
  ASSERT_TRUE(WaitFinished(id));
}

// The server takes the request but sends no data. The time-out runs on the test's clock, so 30
// seconds pass without real waiting.
TEST_F(TorrentsTest, AStalledTransferEndsWithAnError) {
  Torrents().SetStallTimeout(30);
  MakeTorrent();
  HttpFixtureServer server;
  server.Answer("/v", FixtureResponse::Silent());
  const std::int32_t id = Add({String(server.Url("/v").c_str())});
  ASSERT_NE(kNoTorrent, id);
  ASSERT_TRUE(server.WaitForRequests(1));
  // The watch counts time only while the torrent can receive. Moving the clock during the file
  // check would therefore not bring the stall any closer.
  ASSERT_TRUE(WaitUntil([&] {
    TorrentStatus status;
    return Torrents().GetStatus(id, status) && status.state == TORRENT_DOWNLOADING && !status.paused;
  }));
  // The watch starts now, on the test's clock.
  Torrents().PopAlerts();
  // 29,000 ms is one second short of the time-out, so no stall may be reported yet; the next 1000
  // ms complete it.
  clock_.Advance(29000);
  for (const TorrentEvent& event : Torrents().PopAlerts()) EXPECT_NE(String(L"torrent_stalled"), event.what);
  clock_.Advance(1000);
  const auto stalled = WaitForEvent([&](const TorrentEvent& e) {
    return e.type == TorrentEventType::FileError && e.torrentId == id && e.what == L"torrent_stalled";
  });
  ASSERT_TRUE(stalled);
  // The stall arrives in the same form as a disk error, with a name and an error code, so that a
  // caller can handle both in one place.
  EXPECT_TRUE(stalled->named);
  EXPECT_EQ(boost::system::error_code(1460, boost::system::system_category()), stalled->error);
  EXPECT_TRUE(stalled->category & TORRENT_EVENT_ERROR);
}

// Forbid-upload mode: a third peer that knows only us gets nothing, while in
// normal mode the same swarm hands it the file.
class ForbidUploadTest : public TorrentsTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Read by the base fixture's SetUp, so each parameter value gets a session started in that mode.
  bool ForbidUpload() const override { return GetParam(); }
};

TEST_P(ForbidUploadTest, ALoopbackLeecherGetsNothing) {
  MakeTorrent();
  LoopbackPeer seeder;
  seeder.Seed(TorrentFile(), Seeds().string());
  const std::int32_t id = Add();
  ASSERT_TRUE(Torrents().ConnectPeer(id, "127.0.0.1", seeder.Port()));
  // Our side must hold the complete file first; otherwise the leecher would get nothing simply
  // because there was nothing to give.
  ASSERT_TRUE(WaitFinished(id));
  SessionStatus before;
  // Taken after the download and before the leecher connects, so that the later comparison shows
  // just what was sent to it.
  ASSERT_TRUE(Torrents().GetSessionStatus(before));

  TempFolder third;
  LoopbackPeer leecher;
  leecher.Leech(TorrentFile(), third.path().string());
  leecher.Connect(Torrents().GetListenPort());
  if (!ForbidUpload()) {
    // Its interest ends with the download, which may take less than a look.
    EXPECT_TRUE(WaitUntil([&] { return leecher.IsFinished(); }));
    return;
  }
  // Nothing comes, so its interest lasts.
  ASSERT_TRUE(WaitUntil([&] { return leecher.InterestingPeers() == 1; }));
  // An unchoke, or a piece allowed while choked, comes within a tick of the
  // interest; give it many.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(0, leecher.PayloadDownloaded());
  SessionStatus session;
  ASSERT_TRUE(Torrents().GetSessionStatus(session));
  // Checks our own counter too, as bytes sent but not accepted would not show up at the leecher.
  EXPECT_EQ(before.totalPayloadUpload, session.totalPayloadUpload);
}

// The run with false is the control: it shows that this swarm does deliver the file, so the
// silence in the other run is due to the mode.
INSTANTIATE_TEST_SUITE_P(Modes, ForbidUploadTest, ::testing::Values(false, true));

// A small file system that fills up while the torrent writes.
class DiskFullTest : public TorrentsTest {
 protected:
  // The small file system is mounted over the update folder, which the base SetUp has to create
  // first. It holds 262,144 bytes and the file needs 1,049,810, so writing must fail on the way.
  // Mounting needs privileges; without them the test is skipped and mounted_ stays false.
  void SetUp() override {
    TorrentsTest::SetUp();
    if (::mount("zmtest", Update().c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "a small tmpfs cannot be mounted here";
    mounted_ = true;
  }
  // The session stops first, so that it no longer writes into the folder while it is unmounted.
  // MNT_DETACH removes the mount even if something still holds it open. The base TearDown calls
  // Shutdown once more, so a second call must do no harm.
  void TearDown() override {
    Torrents().Shutdown();
    if (mounted_) ::umount2(Update().c_str(), MNT_DETACH);
    TorrentsTest::TearDown();
  }
  bool mounted_ = false;
};

// The torrent and its download share the small folder. The failed write must arrive as a named
// file error for this torrent, with the system's code for it rather than a general failure.
TEST_F(DiskFullTest, ReportsTheFullDiskAsItsSystemError) {
  MakeTorrent();
  LoopbackPeer seeder;
  seeder.Seed(TorrentFile(), Seeds().string());
  const std::int32_t id = Add();
  ASSERT_NE(kNoTorrent, id);
  ASSERT_TRUE(Torrents().ConnectPeer(id, "127.0.0.1", seeder.Port()));
  const auto error = WaitForEvent([&](const TorrentEvent& e) {
    return e.type == TorrentEventType::FileError && e.torrentId == id;
  });
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->named);
  EXPECT_EQ(boost::system::error_code(112, boost::system::system_category()), error->error)
      << error->message.ToUtf8();
  EXPECT_EQ(String(L"file_error"), error->what);
}

}  // namespace
}  // namespace zm::ptp
