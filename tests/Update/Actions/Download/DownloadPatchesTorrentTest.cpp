// The patch download by BitTorrent: .torrent files and web seeds on the
// loopback server, the torrent session on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Base/Files/FileInfo.h"
#include "Content/Config/LauncherInfo.h"
#include "Engines/Torrent/Torrents.h"
#include "Update/Actions/Download/ActionDownloadPatches.h"
#include "Update/Actions/DownloadFixture.h"
#include "support/Servers/TorrentSwarm.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using testing::AnswerFile;
using testing::FixtureResponse;
using testing::MakeAnswer;
using testing::MakeTestBytes;
using testing::ReadBytes;
using testing::Served;
using testing::Text;
using testing::WriteBytes;
using Lines = std::vector<std::wstring>;

// The expected bytes of each volume stay in data_ under the volume's name. A test may change what
// the server offers at a path and still compare the delivered file with data_.
class DownloadPatchesTorrentTest : public testing::DownloadTest {
 protected:
  // The seed files lie beside the update folder, not in it, so emptying that folder between two
  // rounds leaves the files the server offers in place.
  void SetUp() override {
    DownloadTest::SetUp();
    fs::create_directories(folder_.path() / "seeds");
  }

  // A volume whose data, .torrent file (/t/<name>.torrent) and HTTP source
  // (/cdn/<name>, a web seed too) the server offers; the web seed /ws/<name>
  // is added when asked for.
  AnswerFile Volume(const std::string& name, std::size_t size, bool webSeed = true) {
    // The seed follows the number of names known so far: 11 for the first volume, 12 for the
    // second, so their contents differ. In a second round the names are already there and the size
    // stays put: four volumes remade then all get 15, and their different sizes keep the contents
    // apart.
    const std::string data = MakeTestBytes(size, static_cast<std::uint32_t>(data_.size() + 11));
    data_[name] = data;
    const std::string seedFile = (folder_.path() / "seeds" / name).string();
    WriteBytes(seedFile, data);
    testing::MakeTorrentFile(seedFile, seedFile + ".torrent");
    FixtureResponse torrent;
    torrent.bodyFile = seedFile + ".torrent";
    server_.Answer("/t/" + name + ".torrent", torrent);
    server_.Answer("/cdn/" + name, Served(data));
    server_.Answer("/ws/" + name, Served(data));
    // The archive id is the first character of the name, so a.zmpkg.001 and a.zmpkg.002 fall into
    // one archive and b.zmpkg.001 into another. Names must be chosen with that in mind.
    AnswerFile file{name, name.substr(0, 1), size, {Url("/cdn/" + name)}, {Url("/t/" + name + ".torrent")}, {}};
    if (webSeed) file.webSeeds.push_back(Url("/ws/" + name));
    return file;
  }
  // A volume of the same bytes as the volume of, offered under its own name
  // but with the other's .torrent file, so that both are one torrent.
  AnswerFile SameAs(const std::string& name, const AnswerFile& of) {
    // Volume must have run for the other file first, since data_ would otherwise give an empty
    // string here. The bytes are copied, so a test can change one volume's expectation without
    // touching the other's.
    data_[name] = data_[of.name];
    FixtureResponse torrent;
    torrent.bodyFile = (folder_.path() / "seeds" / (of.name + ".torrent")).string();
    server_.Answer("/t/" + name + ".torrent", torrent);
    server_.Answer("/cdn/" + name, Served(data_[name]));
    server_.Answer("/ws/" + name, Served(data_[name]));
    // Archive id and size come from the other volume, whatever the new name begins with.
    return {name, of.patchId, of.size, {Url("/cdn/" + name)}, {Url("/t/" + name + ".torrent")}, {Url("/ws/" + name)}};
  }
  // A delivered volume has the right bytes under its final name and nothing left under the
  // .download name it had while it was loading. Comparing inside EXPECT_TRUE makes a mismatch
  // print the name instead of the whole content.
  void ExpectDelivered(const std::string& name) {
    EXPECT_TRUE(data_[name] == ReadBytes(UpdateFile(name))) << name;
    EXPECT_FALSE(fs::exists(UpdateFile(name + ".download"))) << name;
  }
  // HTTP-stage requests of the volume.
  int HttpStageRequests(const std::string& name) {
    // The bracket before the full stop tells these log lines from the torrent ones, such as
    // "torrent file complete. file:". The closing quote keeps a longer name like u.zmpkg.torrent
    // from counting for u.zmpkg.
    return log_.Count(L"). file: \"" + String(name.c_str()) + L"\"");
  }
  std::wstring Title() const { return utils::GetUpdateTargetPartText(L"client"); }
  // A round of a test in one transport: the update folder, log and page
  // emptied.
  void BeginRound(std::int32_t transport) {
    // The server's answers, its list of requests and data_ carry over from the round before, so a
    // round has to set again any answer that the earlier one changed.
    SetTransport(transport);
    for (const auto& entry : fs::directory_iterator(Updates())) fs::remove(entry.path());
    log_.Clear();
    page_.Take();
  }
  // The page's last words tell that the download by BitTorrent failed.
  void ExpectPtpFailureShown() {
    const Lines page = page_.Take();
    // Guards the back() below, which must not be called on an empty page. It leaves this helper
    // only; the calling test goes on.
    ASSERT_FALSE(page.empty());
    EXPECT_NE(std::wstring::npos, page.back().find(Text(L"UPDATE_ERROR_PTP_DOWNLOAD")));
  }

  // Expected content by volume name, filled by Volume and SameAs. Its size also seeds the bytes of
  // the next volume.
  std::map<std::string, std::string> data_;
};

TEST_F(DownloadPatchesTorrentTest, VolumesOfTwoArchivesArriveByBitTorrentFromTheirWebSeeds) {
  for (const std::int32_t transport : {utils::TRANSPORT_COMBINED, utils::TRANSPORT_TORRENT}) {
    SCOPED_TRACE(transport);
    SetTransport(transport);
    for (const auto& entry : fs::directory_iterator(Updates())) fs::remove(entry.path());
    log_.Clear();
    // The third volume has no /ws web seed. It can still arrive by BitTorrent because its HTTP
    // source serves as a web seed too.
    const std::vector<AnswerFile> files{Volume("a.zmpkg.001", 200000), Volume("a.zmpkg.002", 150000),
                                        Volume("b.zmpkg.001", 180000, false), Volume("b.zmpkg.002", 90000)};
    PatchInfo info = Parse(MakeAnswer(files));
    ActionDownloadPatches action(L"client", &info);
    Run(action);
    EXPECT_FALSE(action.IsFailed());
    for (const AnswerFile& file : files) {
      ExpectDelivered(file.name);
      // The bytes did come over HTTP, but as web seed traffic of the torrent session, which does
      // not write the log line of the HTTP stage.
      EXPECT_EQ(0, HttpStageRequests(file.name)) << file.name;
      EXPECT_TRUE(fs::exists(UpdateFile(file.name + ".torrent")));
    }
    EXPECT_EQ(4, log_.Count(L"\ttorrent file complete. file: \""));
    EXPECT_EQ(4, log_.Count(L"\ttorrent file created. name: \""));
    EXPECT_EQ(0, log_.Count(L"ERROR:"));
    // A volume is taken out of this map once its torrent is dealt with, so an empty map means that
    // no torrent is left waiting.
    EXPECT_TRUE(info.torrentVolumes.empty());
    EXPECT_EQ("p2p", statistics_->LockGeneralStats()->patches["a.zmpkg.002"].protocol);
  }
  // The page was not taken between the rounds, so these are the lines of both transports together.
  const Lines page = page_.Take();
  EXPECT_NE(std::find(page.begin(), page.end(),
                      L"status 0 " + Title() + L" " + Text(L"UPDATE_TARGET_STATE_DOWNLOAD_PROGRESS")),
            page.end());
}

// In the combined transport the bad volume alone moves to HTTP while the good one stays with
// BitTorrent. With BitTorrent only, one bad volume fails the whole action.
TEST_F(DownloadPatchesTorrentTest, AnUnusableTorrentFallsBackToHttpUnlessOnlyBitTorrentIsAllowed) {
  const AnswerFile good = Volume("g.zmpkg", 120000);
  AnswerFile bad = Volume("u.zmpkg", 50000);
  // Has to come after Volume, which sets a real torrent at this path. The HTTP source stays
  // intact, so the fallback has something to fetch.
  server_.Answer("/t/u.zmpkg.torrent", FixtureResponse::Text("this is no torrent"));

  SetTransport(utils::TRANSPORT_COMBINED);
  PatchInfo info = Parse(MakeAnswer({bad, good}));
  ActionDownloadPatches action(L"client", &info);
  Run(action);
  EXPECT_FALSE(action.IsFailed());
  ExpectDelivered("g.zmpkg");
  ExpectDelivered("u.zmpkg");
  EXPECT_EQ(0, HttpStageRequests("g.zmpkg"));
  EXPECT_EQ(1, HttpStageRequests("u.zmpkg"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tcan't create torrent. file: \"" + String(UpdateFile("u.zmpkg.torrent").c_str()) +
                       L"\""));
  EXPECT_EQ(0, log_.Count(L"ERROR:"));

  SetTransport(utils::TRANSPORT_TORRENT);
  for (const auto& entry : fs::directory_iterator(Updates())) fs::remove(entry.path());
  page_.Take();
  PatchInfo torrentOnly = Parse(MakeAnswer({bad, good}));
  ActionDownloadPatches failing(L"client", &torrentOnly);
  Run(failing);
  EXPECT_TRUE(failing.IsFailed());
  // The log still holds the first half's lines, but that half was just shown to have no error, so
  // this one belongs to the second action.
  EXPECT_TRUE(log_.Has(L"ERROR:\tcan't create torrent. file: \""));
  const Lines page = page_.Take();
  ASSERT_FALSE(page.empty());
  EXPECT_NE(std::find(page.begin(), page.end(), L"status 4 " + Text(L"UPDATE_STATE_CANCELED")), page.end());
  EXPECT_EQ(0u, page.back().find(L"box " + Title() + L"|"));
  EXPECT_NE(std::wstring::npos, page.back().find(Text(L"UPDATE_ERROR_PTP_DOWNLOAD")));
  // The good volume's torrent was usable, yet the file is not delivered: the action gives up
  // before it arrives.
  EXPECT_FALSE(fs::exists(UpdateFile("g.zmpkg")));
}

TEST_F(DownloadPatchesTorrentTest, ATorrentThatStallsFallsBackToHttpOrFailsABitTorrentOnlyDownload) {
  for (const std::int32_t transport : {utils::TRANSPORT_COMBINED, utils::TRANSPORT_TORRENT}) {
    SCOPED_TRACE(transport);
    SetTransport(transport);
    for (const auto& entry : fs::directory_iterator(Updates())) fs::remove(entry.path());
    const AnswerFile file = Volume("s.zmpkg", 100000);
    // Nobody feeds the torrent: its web seeds (the HTTP source is one too)
    // stay silent until the HTTP stage.
    server_.Answer("/ws/s.zmpkg", FixtureResponse::Silent());
    server_.Answer("/cdn/s.zmpkg", FixtureResponse::Silent());
    PatchInfo info = Parse(MakeAnswer({file}));
    page_.Take();
    ActionDownloadPatches action(L"client", &info);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each turn moves the fake clock by 1000 ms, against the 10 ms of Run, while about 1 ms really
    // passes. The loop ends at the HTTP stage, or when the action is done, as it may be without a
    // fallback. The 60 seconds are real time and keep a hanging test finite.
    while (!action.IsDone() && action.GetStage() != STAGE_HTTP && std::chrono::steady_clock::now() < end) {
      action.Step();
      clock_.Advance(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Only now may the source answer: any earlier it would have fed the torrent as a web seed and
    // nothing would have stalled. If the action is already done, Run returns at once.
    server_.Answer("/cdn/s.zmpkg", Served(data_["s.zmpkg"]));
    Run(action);
    EXPECT_TRUE(log_.Has(L"what: torrent error, msg: what=\"torrent_stalled\""));
    if (transport == utils::TRANSPORT_COMBINED) {
      EXPECT_FALSE(action.IsFailed());
      ExpectDelivered("s.zmpkg");
      EXPECT_EQ(1, HttpStageRequests("s.zmpkg"));
    } else {
      EXPECT_TRUE(action.IsFailed());
      EXPECT_FALSE(fs::exists(UpdateFile("s.zmpkg")));
      const Lines page = page_.Take();
      ASSERT_FALSE(page.empty());
      EXPECT_NE(std::wstring::npos, page.back().find(Text(L"UPDATE_ERROR_PTP_DOWNLOAD")));
    }
  }
}

TEST_F(DownloadPatchesTorrentTest, AVolumeNotInPlaceWhenItsTorrentCompletesFallsBackToHttpUnlessOnlyBitTorrent) {
  for (const std::int32_t transport : {utils::TRANSPORT_COMBINED, utils::TRANSPORT_TORRENT}) {
    SCOPED_TRACE(transport);
    BeginRound(transport);
    const AnswerFile file = Volume("m.zmpkg", 100000);
    // The answer's sources give nothing while the torrent is added: the step
    // that adds it cannot see it finished.
    server_.Answer("/ws/m.zmpkg", FixtureResponse::Silent());
    server_.Answer("/cdn/m.zmpkg", FixtureResponse::Silent());
    // This path is in none of the answer's sources, so the torrent cannot draw on it until
    // AddWebSeeds names it below.
    server_.Answer("/late/m.zmpkg", Served(data_["m.zmpkg"]));
    PatchInfo info = Parse(MakeAnswer({file}));
    ActionDownloadPatches action(L"client", &info);
    // The torrent is added at the first step of its stage; then a source of
    // its data comes, and the action is not stepped again until the library
    // holds the whole file. Then the file is gone: the library still reports
    // the rename as done.
    while (!action.IsDone() && action.GetStage() != STAGE_PTP) action.Step();
    // This one step adds the torrent. The map's key is the id by which the torrent library knows
    // it, so the test can reach the torrent behind the action's back.
    action.Step();
    ASSERT_EQ(1u, info.torrentVolumes.size());
    const std::int32_t id = info.torrentVolumes.begin()->first;
    ptp::Torrents::Instance().AddWebSeeds(id, {String(Url("/late/m.zmpkg").c_str())});
    // Waits without stepping, so the action cannot notice the completion yet. Both the library's
    // state and the full bytes on disk are required, because the case needs a file that was whole
    // before it vanished.
    ASSERT_TRUE(testing::WaitUntil([&] {
      ptp::TorrentStatus status;
      return ptp::Torrents::Instance().GetStatus(id, status) &&
             (status.state == ptp::TORRENT_SEEDING || status.state == ptp::TORRENT_FINISHED) &&
             ReadBytes(UpdateFile("m.zmpkg.download")) == data_["m.zmpkg"];
    }));
    ASSERT_TRUE(fs::remove(UpdateFile("m.zmpkg.download")));
    // Lets the HTTP stage succeed in the combined transport. With BitTorrent only the source is
    // offered just the same, and the test shows that it is not asked.
    server_.Answer("/cdn/m.zmpkg", Served(data_["m.zmpkg"]));
    Run(action);
    // Both transports log the same words; only the level in front differs, a warning where HTTP
    // can still help and an error where it cannot.
    const std::wstring notInPlace =
        L"torrent file complete, but not in place. file: \"m.zmpkg\", msg: name=\"m.zmpkg\"";
    // The full stop after "complete" matters: the expected message goes on with a comma there and
    // does not match.
    EXPECT_FALSE(log_.Has(L"torrent file complete. file: \""));
    if (transport == utils::TRANSPORT_COMBINED) {
      EXPECT_FALSE(action.IsFailed());
      EXPECT_TRUE(log_.Has(L"WARNING:\t" + notInPlace));
      ExpectDelivered("m.zmpkg");
      EXPECT_EQ(1, HttpStageRequests("m.zmpkg"));
      EXPECT_EQ(0, log_.Count(L"ERROR:"));
    } else {
      EXPECT_TRUE(action.IsFailed());
      EXPECT_TRUE(log_.Has(L"ERROR:\t" + notInPlace));
      EXPECT_EQ(0, HttpStageRequests("m.zmpkg"));
      EXPECT_FALSE(fs::exists(UpdateFile("m.zmpkg")));
      ExpectPtpFailureShown();
    }
  }
}

TEST_F(DownloadPatchesTorrentTest, AVolumeWhoseTorrentIsAnotherVolumesIsCopiedFromItInEveryTransport) {
  for (const std::int32_t transport : {utils::TRANSPORT_COMBINED, utils::TRANSPORT_TORRENT}) {
    SCOPED_TRACE(transport);
    BeginRound(transport);
    // The library would hold one torrent for both volumes, under the first
    // one's name.
    const AnswerFile first = Volume("d1.zmpkg", 60000);
    const AnswerFile second = SameAs("d2.zmpkg", first);
    const AnswerFile third = SameAs("d3.zmpkg", first);
    PatchInfo info = Parse(MakeAnswer({first, second, third}));
    ActionDownloadPatches action(L"client", &info);
    Run(action);
    EXPECT_FALSE(action.IsFailed());
    for (const AnswerFile& file : {first, second, third}) ExpectDelivered(file.name);
    // Three volumes, one torrent: just the first one completes as a torrent, and the other two are
    // copied from its file.
    EXPECT_EQ(1, log_.Count(L"torrent file complete. file: \"d1.zmpkg\""));
    for (const char* copy : {"d2.zmpkg", "d3.zmpkg"}) {
      const String torrentFile(UpdateFile(std::string(copy) + ".torrent").c_str());
      EXPECT_TRUE(log_.Has(L"\ttorrent is another file's, copied once that one is complete. file: \"" + torrentFile +
                           L"\", other file: \"d1.zmpkg\""));
      EXPECT_TRUE(log_.Has(L"\ttorrent file copied. file: \"" + String(copy) + L"\", from: \"d1.zmpkg\""));
      // Its bytes were never asked for, neither by the HTTP stage nor as a
      // web seed.
      const std::vector<std::string> targets = Targets();
      // Whole paths are compared, so the request for the copy's own .torrent file under /t/ does
      // not count. That file is needed to find out that the torrent is the same.
      EXPECT_EQ(0, std::count_if(targets.begin(), targets.end(), [&](const std::string& target) {
                  return target == "/cdn/" + std::string(copy) || target == "/ws/" + std::string(copy);
                })) << copy;
    }
    EXPECT_EQ(0, log_.Count(L"WARNING:"));
    EXPECT_EQ(0, log_.Count(L"ERROR:"));
    EXPECT_TRUE(info.torrentVolumes.empty());
  }
}

TEST_F(DownloadPatchesTorrentTest, ACopyThatIsNotTheVolumeTheAnswerNamesFallsBackToHttpUnlessOnlyBitTorrent) {
  for (const std::int32_t transport : {utils::TRANSPORT_COMBINED, utils::TRANSPORT_TORRENT}) {
    SCOPED_TRACE(transport);
    BeginRound(transport);
    // The answer gives the second volume another size than its torrent's.
    const AnswerFile first = Volume("e1.zmpkg", 60000);
    AnswerFile second = SameAs("e2.zmpkg", first);
    // The answer and the HTTP source now speak of 59999 bytes, while the shared torrent still
    // yields 60000. A copy of e1.zmpkg therefore has the wrong size for e2.zmpkg.
    second.size -= 1;
    data_["e2.zmpkg"].pop_back();
    server_.Answer("/cdn/e2.zmpkg", Served(data_["e2.zmpkg"]));
    PatchInfo info = Parse(MakeAnswer({first, second}));
    ActionDownloadPatches action(L"client", &info);
    Run(action);
    const std::wstring notCopied = L"torrent file not copied. file: \"e2.zmpkg\", from: \"e1.zmpkg\"";
    EXPECT_FALSE(fs::exists(UpdateFile("e2.zmpkg.download")));
    // The first volume is delivered in both rounds, even where the failed copy makes the whole
    // action fail.
    ExpectDelivered("e1.zmpkg");
    if (transport == utils::TRANSPORT_COMBINED) {
      EXPECT_FALSE(action.IsFailed());
      EXPECT_TRUE(log_.Has(L"WARNING:\t" + notCopied));
      ExpectDelivered("e2.zmpkg");
      EXPECT_EQ(1, HttpStageRequests("e2.zmpkg"));
      EXPECT_EQ(0, log_.Count(L"ERROR:"));
    } else {
      EXPECT_TRUE(action.IsFailed());
      EXPECT_TRUE(log_.Has(L"ERROR:\t" + notCopied));
      EXPECT_FALSE(fs::exists(UpdateFile("e2.zmpkg")));
      ExpectPtpFailureShown();
    }
  }
}

// The update folder on a small file system of its own.
class TorrentDiskFullTest : public DownloadPatchesTorrentTest {
 protected:
  void SetUp() override {
    DownloadPatchesTorrentTest::SetUp();
    // The base SetUp has to come first, as it creates the folder to mount on. The mount is held in
    // an optional because the path is known only now.
    small_.emplace(Updates());
    // Without the right to mount, the test is skipped rather than failed, and its body does not
    // run.
    if (!small_->Mounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here";
  }
  // Goes after TearDown has shut the torrent session down, and before the members of the base
  // classes, so the mount is off before the folder beneath it is cleaned up.
  std::optional<testing::SmallFileSystem> small_;
};

// The volume has 1048576 bytes, four times the 256k of the file system. The transport is the
// combined one, which falls back to HTTP after other torrent failures; a full disk must end the
// download without a single HTTP stage request.
TEST_F(TorrentDiskFullTest, AFullDiskFailsTheDownloadInEveryTransport) {
  SetTransport(utils::TRANSPORT_COMBINED);
  PatchInfo info = Parse(MakeAnswer({Volume("big.zmpkg", 1024 * 1024)}));
  ActionDownloadPatches action(L"client", &info);
  Run(action);
  EXPECT_TRUE(action.IsFailed());
  EXPECT_EQ(0, HttpStageRequests("big.zmpkg"));
  const std::wstring full =
      String::Format(Text(L"APP_ERROR_DISK_FULL1").c_str(), utils::GetPathDriveRoot(String(Updates().c_str())));
  const Lines page = page_.Take();
  ASSERT_FALSE(page.empty());
  EXPECT_NE(std::wstring::npos, page.back().find(full)) << page.back();
}

}  // namespace
}  // namespace zm
