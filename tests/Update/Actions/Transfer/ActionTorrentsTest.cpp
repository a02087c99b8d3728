// The torrent transfer action against the torrent session on loopback, with
// the HTTP fixture server as web seed.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Engines/Torrent/Torrents.h"
#include "Update/Actions/DownloadFixture.h"
#include "Update/Actions/Foundation/Alerts/PtpAlerts.h"
#include "Update/Actions/Transfer/ActionTorrents.h"
#include "support/Servers/TorrentSwarm.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using testing::FixtureResponse;
using testing::MakeTestBytes;
using testing::ReadBytes;
using testing::Served;
using testing::WriteBytes;

// Takes a one-file torrent through the transfer action, with an HTTP server on loopback as its web
// seed. SetUp writes the seed file and the torrent made from it; a test then creates the torrent
// in an action and steps it, mostly through RunTorrents, which also collects the alerts and moves
// the fake clock. The session behind the action is reached through ptp::Torrents::Instance(), so
// the tests can compare what the action reports with what the session holds. A download is written
// under a ".download" name and takes the torrent's own name on completion.
constexpr std::size_t kSize = 300 * 1024 + 17;

class ActionTorrentsTest : public testing::DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    fs::create_directories(Seeds());
    // 307217 bytes, so the size is no multiple of 1024 and the end of the file is an uneven piece.
    data_ = MakeTestBytes(kSize, 9);
    WriteBytes((Seeds() / "vol.zmpkg").string(), data_);
    // The torrent is made from the file on disk, so the bytes have to be written before this call.
    testing::MakeTorrentFile((Seeds() / "vol.zmpkg").string(), UpdateFile("vol.zmpkg.torrent"));
  }

  // Kept apart from the update files: the seed file has the same name as the finished download,
  // and tests check whether that download exists.
  fs::path Seeds() const { return folder_.path() / "seeds"; }
  String TorrentFile() const { return String(UpdateFile("vol.zmpkg.torrent").c_str()); }
  String Target() const { return String(UpdateFile("vol.zmpkg.download").c_str()); }
  std::set<String> Seed(const std::string& path) const { return {String(Url(path).c_str())}; }

  // Steps until done; the alerts posted, in order.
  std::vector<AlertPtr> RunTorrents(ActionTorrents& action, std::uint64_t advanceMs = 10) {
    std::vector<AlertPtr> alerts;
    // The limit runs on the real clock, because clock_ moves by advanceMs per pass whatever the
    // network does.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!action.IsDone() && std::chrono::steady_clock::now() < end) {
      action.Step();
      // Draining between the step and the check of IsDone also collects the alert posted by the
      // step that ends the action.
      for (AlertPtr alert = action.PopAlert(); alert; alert = action.PopAlert()) alerts.push_back(alert);
      clock_.Advance(advanceMs);
      // Gives the session and the server real time to work; advancing clock_ moves no data.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function with
    // a result can't do.
    EXPECT_TRUE(action.IsDone());
    return alerts;
  }

  std::string data_;
};

TEST_F(ActionTorrentsTest, DownloadsFromAWebSeedAndGivesTheFileTheTorrentsName) {
  server_.Answer("/ws/vol.zmpkg", Served(data_));
  // The final name is already taken, so completing has to replace this file; the comparison with
  // data_ below would fail if the old text stayed.
  WriteBytes(UpdateFile("vol.zmpkg"), "an older copy");
  ActionTorrents action(L"torrents", true);
  const std::set<String> seeds = Seed("/ws/vol.zmpkg");
  const std::int32_t id = action.CreateTorrent(TorrentFile(), Target(), kSize, &seeds, 5);
  ASSERT_NE(ptp::kNoTorrent, id);
  std::set<String> current;
  ASSERT_TRUE(ptp::Torrents::Instance().GetWebSeeds(id, current));
  // The set holds no duplicates, so five entries for one seed are five different strings.
  EXPECT_EQ(5u, current.size());  // one seed keeps the connections asked for
  ASSERT_NE(nullptr, action.FindTorrent(id));
  EXPECT_EQ(String(L"vol.zmpkg"), action.FindTorrent(id)->name);

  const std::vector<AlertPtr> alerts = RunTorrents(action);
  ASSERT_EQ(1u, alerts.size());
  const auto* complete = dynamic_cast<const ptp_complete_alert*>(alerts[0].get());
  ASSERT_NE(nullptr, complete) << String(alerts[0]->Message()).ToUtf8();
  EXPECT_EQ(id, TorrentIdOf(complete->GetContext()));
  EXPECT_EQ(String(L"vol.zmpkg"), complete->GetName());
  // What arrived after it began downloading: at most the whole file.
  EXPECT_GE(complete->GetStatusValue(), 0);
  // An upper bound rather than an exact figure, since bytes that came before the downloading state
  // are not in it.
  EXPECT_LE(complete->GetStatusValue(), static_cast<std::int32_t>(kSize));
  EXPECT_TRUE(data_ == ReadBytes(UpdateFile("vol.zmpkg")));
  EXPECT_FALSE(fs::exists(Target().ToUtf8()));
  EXPECT_EQ(kSize, action.GetDoneBytes());
  // Payload may exceed the file size, while the done bytes above must match it exactly.
  EXPECT_GE(action.GetPayloadBytes(), kSize);
  EXPECT_FLOAT_EQ(1.0f, action.GetBytesRatio());
  // Done: its torrents are gone, the session still runs.
  EXPECT_EQ(nullptr, action.FindTorrent(id));
  EXPECT_NE(0, ptp::Torrents::Instance().GetListenPort());
}

TEST_F(ActionTorrentsTest, SeedsConnectionsAndAddsThatFailOrRepeat) {
  ActionTorrents action(L"torrents", true);
  const std::set<String> two{String(Url("/a").c_str()), String(Url("/b").c_str())};
  // Nothing in this test calls Step, so the records, totals and alert checked below come from
  // CreateTorrent itself.
  const std::int32_t id = action.CreateTorrent(TorrentFile(), Target(), kSize, &two, 5);
  ASSERT_NE(ptp::kNoTorrent, id);
  std::set<String> current;
  ASSERT_TRUE(ptp::Torrents::Instance().GetWebSeeds(id, current));
  EXPECT_EQ(2u, current.size());  // two seeds: one connection each

  // The same content again is the same torrent; the first record stays.
  EXPECT_EQ(id, action.CreateTorrent(TorrentFile(), Target(), 5, nullptr, 5));
  EXPECT_EQ(kSize, action.FindTorrent(id)->size);

  WriteBytes(UpdateFile("bad.torrent"), "not a torrent");
  const String bad(UpdateFile("bad.torrent").c_str());
  EXPECT_EQ(ptp::kNoTorrent, action.CreateTorrent(bad, String(UpdateFile("bad.download").c_str()), 7, nullptr, 5));
  // A torrent that could not be created still leaves a record, filed under kNoTorrent and already
  // stopped.
  ASSERT_NE(nullptr, action.FindTorrent(ptp::kNoTorrent));
  EXPECT_EQ(ActionTorrents::TORRENT_STOPPED, action.FindTorrent(ptp::kNoTorrent)->state.load());
  // Every call adds its size, the repeated and the failed one too: 307217 + 5 + 7 = 307229.
  EXPECT_EQ(kSize + 5 + 7, action.GetTotalBytes());

  // The first alert is the one for the bad file, so neither the first add nor its repeat posted
  // anything before it.
  AlertPtr alert = action.PopAlert();
  ASSERT_TRUE(alert);
  const auto* error = dynamic_cast<const ptp_error*>(alert.get());
  ASSERT_NE(nullptr, error);
  EXPECT_EQ(ptp::kNoTorrent, TorrentIdOf(error->GetContext()));
  // The kind carries the path of the torrent file, which identifies the failure where the id
  // can't.
  EXPECT_EQ(bad, error->GetKind());
  EXPECT_EQ(String(L"create torrent - failed"), error->GetMessageText());
  EXPECT_EQ(0, error->GetError().value());

  action.RemoveTorrent(id);
  EXPECT_FALSE(ptp::Torrents::Instance().IsValid(id));
  action.RemoveTorrent(12345);  // unknown: nothing happens
}

TEST_F(ActionTorrentsTest, AWebSeedThatFailedIsDroppedAndRestored) {
  // The first request gets the 404 and later ones the whole file, so the seed works again once it
  // is restored.
  server_.AnswerOnce("/ws/vol.zmpkg", FixtureResponse::Text("gone", 404));
  server_.Answer("/ws/vol.zmpkg", Served(data_));
  ActionTorrents action(L"torrents", true);
  const std::set<String> seeds = Seed("/ws/vol.zmpkg");
  const std::int32_t id = action.CreateTorrent(TorrentFile(), Target(), kSize, &seeds, 1);
  ASSERT_NE(ptp::kNoTorrent, id);

  // Starts with an entry so that an empty set can only be the answer of GetWebSeeds, not the
  // initial value.
  std::set<String> current{L"x"};
  ASSERT_TRUE(testing::WaitUntil([&] {
    action.Step();
    clock_.Advance(10);
    return ptp::Torrents::Instance().GetWebSeeds(id, current) && current.empty();
  }));
  action.RestoreWebSeeds();
  ASSERT_TRUE(ptp::Torrents::Instance().GetWebSeeds(id, current));
  // With one connection the restored set is the single URL as it was given.
  EXPECT_EQ(seeds, current);
  const std::vector<AlertPtr> alerts = RunTorrents(action);
  ASSERT_EQ(1u, alerts.size());
  EXPECT_NE(nullptr, dynamic_cast<const ptp_complete_alert*>(alerts[0].get()));
  EXPECT_TRUE(data_ == ReadBytes(UpdateFile("vol.zmpkg")));
}

TEST_F(ActionTorrentsTest, TorrentsThatNeverCompleteEndAsFailedTorrents) {
  // Silent: no data at all; garbage: data that never passes its check (the
  // session's own watch for silent torrents is off then).
  std::string garbage(kSize, 'g');
  struct Case {
    const char* why;
    FixtureResponse seed;
    std::uint32_t sessionStallSeconds;
  };
  const std::vector<Case> cases{{"silent", FixtureResponse::Silent(), ptp::Torrents::kDefaultStallTimeoutSeconds},
                                {"garbage", Served(garbage), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    server_.Answer("/ws/vol.zmpkg", c.seed);
    // The timeout belongs to the session, not to the action, so each case sets its own before
    // creating a torrent.
    ptp::Torrents::Instance().SetStallTimeout(c.sessionStallSeconds);
    ActionTorrents action(L"torrents", true);
    const std::set<String> seeds = Seed("/ws/vol.zmpkg");
    const std::int32_t id = action.CreateTorrent(TorrentFile(), Target(), kSize, &seeds, 1);
    ASSERT_NE(ptp::kNoTorrent, id);
    // A whole second of fake time per pass lets waits measured on clock_ run out in little real
    // time.
    const std::vector<AlertPtr> alerts = RunTorrents(action, 1000);
    ASSERT_EQ(1u, alerts.size());
    const auto* error = dynamic_cast<const ptp_error*>(alerts[0].get());
    ASSERT_NE(nullptr, error) << String(alerts[0]->What()).ToUtf8();
    EXPECT_EQ(id, TorrentIdOf(error->GetContext()));
    EXPECT_EQ(String(L"torrent_stalled"), error->GetKind());
    EXPECT_EQ(1460, error->GetError().value());
    // A stalled torrent is reported by its alert; the action as a whole does not count as failed.
    EXPECT_FALSE(action.IsFailed());
    EXPECT_FALSE(fs::exists(UpdateFile("vol.zmpkg")));
  }
}

// The clock stands still: the action ends with its last torrent, not at
// the next second.
TEST_F(ActionTorrentsTest, IsDoneAsSoonAsItsLastTorrentCompleted) {
  server_.Answer("/ws/vol.zmpkg", Served(data_));
  ActionTorrents action(L"torrents", true);
  const std::set<String> seeds = Seed("/ws/vol.zmpkg");
  ASSERT_NE(ptp::kNoTorrent, action.CreateTorrent(TorrentFile(), Target(), kSize, &seeds, 5));
  const std::vector<AlertPtr> alerts = RunTorrents(action, 0);
  ASSERT_EQ(1u, alerts.size());
  EXPECT_NE(nullptr, dynamic_cast<const ptp_complete_alert*>(alerts[0].get())) << String(alerts[0]->Message()).ToUtf8();
  EXPECT_EQ(data_, ReadBytes(UpdateFile("vol.zmpkg")));
}

TEST_F(ActionTorrentsTest, AnActionWithoutTorrentsIsDoneAtTheFirstSecond) {
  ActionTorrents action(L"torrents", false);
  action.Step();
  // With no torrent whose end could finish it, the action stays open at the first step and ends at
  // the step 1000 ms later.
  EXPECT_FALSE(action.IsDone());
  clock_.Advance(1000);
  action.Step();
  EXPECT_TRUE(action.IsDone());
  EXPECT_EQ(nullptr, action.PopAlert());
}

}  // namespace
}  // namespace zm
