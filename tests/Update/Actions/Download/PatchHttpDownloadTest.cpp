// The HTTP transport of the patch download on its own, without the action:
// the volumes of a pass, a status sink and a failure report are all it
// takes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "Update/Actions/Download/DownloadFailureReport.h"
#include "Update/Actions/Download/DownloadStatusSink.h"
#include "Update/Actions/Download/DownloadType.h"
#include "Update/Actions/Download/PatchHttpDownload.h"
#include "Update/Actions/DownloadFixture.h"
#include "support/TempFolder.h"
#include "support/Servers/TorrentSwarm.h"

namespace zm {
namespace {

using testing::FixtureResponse;
using testing::MakeAnswer;
using testing::MakeTestBytes;
using testing::ReadBytes;
using testing::Served;
using testing::Text;
using Volume = PatchInfo::ArchiveVolumeFile;

class PatchHttpDownloadTest : public testing::DownloadTest {
 protected:
  // Polls one stage until it ends; its result.
  template <typename Stage>
  bool Poll(Stage stage) {
    // The limit is real time, while the stage sees the fake clock move 10 ms at each turn. A stage
    // that returns false ends the polling at once. Running out of time is recorded as a test
    // failure, although the result is still true.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < end) {
      if (!stage(done)) return false;
      clock_.Advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(done);
    return true;
  }
};

// One answer is run twice. The second volume's .torrent file gives a 404: the combined transport
// moves that volume to HTTP, and the torrent transport fails the stage.
TEST_F(PatchHttpDownloadTest, FetchesThePassByItsTransportAndReportsThroughTheSinks) {
  const std::string torrent = "d8:announce0:e";
  const std::string second = MakeTestBytes(2500, 3);
  server_.Answer("/t/a", FixtureResponse::Text(torrent));
  server_.Answer("/t/b", FixtureResponse::Text("no", 404));
  server_.Answer("/cdn/b", Served(second));
  const std::string answer = MakeAnswer({{"v.zmpkg.001", "v", 100, {Url("/cdn/a")}, {Url("/t/a")}, {}},
                                         {"v.zmpkg.002", "v", 2500, {Url("/cdn/b")}, {Url("/t/b")}, {}}});
  struct Case {
    std::int32_t transport;
    bool torrentFilesOk;
  };
  for (const Case& c : {Case{DOWNLOAD_TYPE_COMBINED, true}, Case{DOWNLOAD_TYPE_TORRENT, false}}) {
    SCOPED_TRACE(c.transport);
    // Parse matches the answer against the files on disk, so what the first round left would
    // change the second.
    std::filesystem::remove_all(Updates());
    std::filesystem::create_directories(Updates());
    SetTransport(c.transport);
    page_.Take();
    PatchInfo info = Parse(answer);
    const std::list<PatchInfo::ArchivePtr> pass = info.GetArchives();
    DownloadStatusSink status(info);
    DownloadFailureReport failure(info, status);
    // The entries are pointers to the volumes of info, so the states the stages set can be read
    // here afterwards.
    const PatchInfo::Volumes volumes = pass.front()->GetVolumes();
    ASSERT_EQ(2u, volumes.size());

    PatchHttpDownload torrentFiles(c.transport, {PassVolumes{info, pass}, status, failure});
    EXPECT_EQ(c.torrentFilesOk, Poll([&](bool& done) { return torrentFiles.GetTorrentFiles(done); }));
    EXPECT_EQ(torrent, ReadBytes(UpdateFile("v.zmpkg.001.torrent")));
    // Holds in the failing round as well: the first volume has its .torrent file whatever becomes
    // of the second.
    EXPECT_EQ(Volume::VFS_TORRENT, volumes[0]->state);
    const std::vector<std::wstring> page = page_.Take();
    if (!c.torrentFilesOk) {
      ASSERT_FALSE(page.empty());
      EXPECT_NE(std::wstring::npos, page.back().find(Text(L"UPDATE_ERROR_PATCH_LIST")));
      // The stage failed for good in this transport, so there is no HTTP download left to check.
      continue;
    }
    EXPECT_EQ(Volume::VFS_HTTP, volumes[1]->state);
    for (const std::wstring& line : page) EXPECT_EQ(std::wstring::npos, line.find(L"status 4 ")) << line;

    // A new object over the same pass and sinks goes on from the states the first one left. It
    // fetches the second volume, marked VFS_HTTP, and leaves the first, marked VFS_TORRENT, not
    // downloaded.
    PatchHttpDownload http(c.transport, {PassVolumes{info, pass}, status, failure});
    EXPECT_TRUE(Poll([&](bool& done) { return http.DownloadVolumes(done); }));
    EXPECT_TRUE(volumes[1]->downloaded);
    EXPECT_FALSE(volumes[0]->downloaded);
    EXPECT_TRUE(second == ReadBytes(UpdateFile("v.zmpkg.002")));
    // The volume left to BitTorrent gives no result here.
    ASSERT_EQ(1u, status.GetResults().size());
    EXPECT_EQ(L"v.zmpkg.002", status.GetResults().front().patchName);
    EXPECT_EQ(L"http", status.GetResults().front().protocol);
  }
}

}  // namespace
}  // namespace zm
