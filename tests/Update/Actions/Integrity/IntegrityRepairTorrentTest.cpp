// The integrity repair by BitTorrent: torrent files and web seeds on the
// loopback server, the torrent session on loopback; equal files travel
// once and are copied, files without a usable torrent come over HTTP.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Update/Actions/Integrity/IntegrityFixture.h"
#include "support/Servers/TorrentSwarm.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using testing::FixtureResponse;
using testing::MakeTestBytes;
using testing::Text;
using testing::WriteBytes;

class IntegrityRepairTorrentTest : public testing::IntegrityTest {
 protected:
  // The base setup comes first, since it sets up the service answers and the integrity option that
  // the lines below build on.
  void SetUp() override {
    IntegrityTest::SetUp();
    fs::create_directories(folder_.path() / "seeds");
    // Most of the part is in place, so the repair goes ahead.
    List("base.dat", big_);
    // Laid down with the very bytes that were listed, so size and checksum agree and base.dat
    // needs no repair. In the first test that leaves 390000 of 2390000 listed bytes to fetch,
    // about 16 percent.
    PutGameFile("base.dat", big_);
  }

  // The torrent file of the data, offered beside each of the listed paths.
  void ServeTorrent(const std::string& data, const std::vector<std::string>& paths) {
    // The counter gives each torrent its own seed file (s0, s1 and so on), so a second call does
    // not overwrite the data an earlier torrent was made from.
    const std::string seed = (folder_.path() / "seeds" / ("s" + std::to_string(seeds_++))).string();
    WriteBytes(seed, data);
    testing::TorrentFileOptions options;
    // The name inside the torrent is the same for each call and unlike the listed names, so the
    // repair has to put the data under the listed name itself.
    options.name = "content.bin";
    testing::MakeTorrentFile(seed, seed + ".torrent", options);
    FixtureResponse torrent;
    torrent.bodyFile = seed + ".torrent";
    for (const std::string& path : paths) server_.Answer(FilePath(path) + ".torrent", torrent);
  }

  std::string big_ = MakeTestBytes(2000000, 7);
  int seeds_ = 0;
};

TEST_F(IntegrityRepairTorrentTest, EqualFilesTravelAsOneTorrentAndAreCopied) {
  const std::string shared = MakeTestBytes(150000, 1);
  const std::string own = MakeTestBytes(90000, 2);
  List("x/a.dat", shared);
  List("y/copy.dat", shared);
  List("b.dat", own);
  // The damaged file has the listed size of 150000 bytes, so only its checksum gives it away. The
  // other two files are absent altogether.
  PutGameFile("x/a.dat", MakeTestBytes(150000, 3));
  ServeTorrent(shared, {"x/a.dat", "y/copy.dat"});
  ServeTorrent(own, {"b.dat"});

  EXPECT_FALSE(RunCheck());
  EXPECT_TRUE(GameFile("x/a.dat") == shared);
  EXPECT_TRUE(GameFile("y/copy.dat") == shared);
  EXPECT_TRUE(GameFile("b.dat") == own);
  // Three files are repaired but only two are downloaded: a.dat and b.dat are moved into place,
  // and copy.dat is cloned, which is why it has no SUCCESS line of its own.
  EXPECT_EQ(1, log_.Count(L"\tCloned file(name = \""));
  EXPECT_EQ(2, log_.Count(L"\tMove original file(name = \""));
  for (const auto& [name, count] : std::vector<std::pair<std::wstring, int>>{{L"a.dat", 1}, {L"copy.dat", 0}, {L"b.dat", 1}})
    EXPECT_EQ(count, log_.Count(L"\toriginal file(name = \"" + name + L"\"): SUCCESS")) << name;
  EXPECT_FALSE(log_.Has(L"Download original files via HTTP..."));
  EXPECT_EQ(0, log_.Count(L"ERROR:"));
  // Only the first of the equal files was asked for its data.
  EXPECT_EQ(0, Requests(FilePath("y/copy.dat")));
  // A repair that succeeds leaves no started mark behind; the failed run in the next test keeps
  // it.
  EXPECT_FALSE(HasOption(utils::MakeIntegrityStartedOption(L"client")));
  EXPECT_TRUE(PageHas(page_.Take(), L"status 0 " + Status(L"INTEGRITY_TARGET_STATE_PTP_INIT")));
  for (const auto& entry : fs::directory_iterator(Updates()))
    EXPECT_EQ(".torrent", entry.path().extension()) << entry.path();
}

TEST_F(IntegrityRepairTorrentTest, FilesWithoutAUsableTorrentComeOverHttpUnlessOnlyBitTorrentIsAllowed) {
  const std::string byTorrent = MakeTestBytes(80000, 1);
  const std::string noTorrent = MakeTestBytes(60000, 2);
  const std::string badTorrent = MakeTestBytes(70000, 3);
  List("t.dat", byTorrent);
  List("n.dat", noTorrent);
  List("u.dat", badTorrent);
  ServeTorrent(byTorrent, {"t.dat"});
  // The request for this torrent is answered, so it is reading the content that fails, while n.dat
  // has no torrent answer at all. The two cases take different ways to HTTP.
  server_.Answer(FilePath("u.dat") + ".torrent", FixtureResponse::Text("this is no torrent"));

  EXPECT_FALSE(RunCheck());
  for (const auto& [path, data] :
       std::vector<std::pair<std::string, std::string>>{{"t.dat", byTorrent}, {"n.dat", noTorrent}, {"u.dat", badTorrent}})
    EXPECT_TRUE(GameFile(path) == data) << path;
  // The file without a torrent is asked about once by HEAD before it is fetched; the one whose
  // torrent arrived but could not be read is not.
  EXPECT_EQ(1, Requests(FilePath("n.dat"), "HEAD"));
  EXPECT_EQ(0, Requests(FilePath("u.dat"), "HEAD"));
  // The zeros are the folder hash of the empty folder, put before the name of a file at the top of
  // the part.
  EXPECT_TRUE(log_.Has(L"WARNING:\ttorrent file(name = \"" + String((Updates() / "00000000u.dat.torrent").c_str()) +
                       L"\"): can't read torrent"));
  EXPECT_EQ(1, log_.Count(L"\tMove original file(name = \"00000000t.dat\")"));
  EXPECT_TRUE(log_.Has(L"Download original files via HTTP..."));

  SetTransport(utils::TRANSPORT_TORRENT);
  // t.dat stays repaired from the first run, so only the two files without a usable torrent are
  // left for the run that may not fall back to HTTP.
  for (const char* path : {"n.dat", "u.dat"}) fs::remove(Game(path));
  AddOption(utils::MakeIntegrityOption(L"client"));
  // Drops the lines of the first run, so that the page taken below shows the second run alone.
  page_.Take();
  EXPECT_TRUE(RunCheck());
  EXPECT_FALSE(fs::exists(Game("n.dat")));
  const std::vector<std::wstring> page = page_.Take();
  // Searched as a part of the line, because page lines carry more than the bare message text.
  EXPECT_TRUE(std::any_of(page.begin(), page.end(), [](const std::wstring& line) {
    return line.find(Text(L"INTEGRITY_ERROR_PTP_DOWNLOAD")) != std::wstring::npos;
  }));
  EXPECT_TRUE(HasOption(utils::MakeIntegrityStartedOption(L"client")));
}

}  // namespace
}  // namespace zm
