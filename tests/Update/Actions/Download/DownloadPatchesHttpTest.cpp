// The patch download over HTTP, and its torrent-file stage, against the
// loopback server.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Base/Files/FileInfo.h"
#include "Content/Config/LauncherInfo.h"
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

bool HasLine(const Lines& lines, const std::wstring& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The tests run the action to its end and then compare what the server was asked, what was logged
// and what the page was told.
class DownloadPatchesHttpTest : public testing::DownloadTest {
 protected:
  // Uses the same target name the tests give to the action, so that whole page lines can be
  // compared.
  std::wstring Title() const { return utils::GetUpdateTargetPartText(L"client"); }
  // The head of the error box of a failed download.
  std::wstring FailureBox() const { return L"box " + Title() + L"|" + Text(L"ERROR_CRITICAL_TITLE") + L"<br>"; }
};

TEST_F(DownloadPatchesHttpTest, TwoMultiVolumeArchivesArriveOverHttpAndAPartialVolumeIsResumed) {
  SetTransport(utils::TRANSPORT_HTTP);
  const std::vector<std::pair<std::string, std::size_t>> volumes{
      {"a.zmpkg.001", 40000}, {"a.zmpkg.002", 30000}, {"b.zmpkg.001", 50000}, {"b.zmpkg.002", 20000}};
  std::vector<AnswerFile> files;
  std::vector<std::string> data;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const auto& [name, size] = volumes[i];
    // A different seed for each volume, so that contents written to the wrong file would show.
    data.push_back(MakeTestBytes(size, static_cast<std::uint32_t>(i + 1)));
    server_.Answer("/cdn/" + name, Served(data.back()));
    // The second field, the first letter of the name, is the patch id. It groups the four volumes
    // into two archives, a and b.
    files.push_back({name, name.substr(0, 1), size, {Url("/cdn/" + name)}, {}, {}});
  }
  // Leaves the first 10000 of 30000 bytes on disk, so the action has to ask for the rest only.
  WriteBytes(UpdateFile("a.zmpkg.002"), data[1].substr(0, 10000));
  PatchInfo info = Parse(MakeAnswer(files));
  ASSERT_EQ(2u, info.GetArchives().size());

  ActionDownloadPatches action(L"client", &info);
  Run(action, 1000);
  EXPECT_FALSE(action.IsFailed());
  EXPECT_EQ(STAGE_NONE, action.GetStage());
  // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of binary bytes.
  for (std::size_t i = 0; i < volumes.size(); ++i) EXPECT_TRUE(data[i] == ReadBytes(UpdateFile(volumes[i].first)));
  for (const PatchInfo::ArchivePtr& archive : info.GetArchives()) {
    EXPECT_TRUE(archive->IsDownloaded());
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) EXPECT_EQ(PatchInfo::ArchiveVolumeFile::VFS_COMPLETE, volume->state);
  }

  const auto requests = server_.Requests();
  ASSERT_EQ(4u, requests.size());
  // Requests come in the order of the volumes. A volume with nothing on disk still sends a range,
  // starting at 0; only the second one starts at 10000.
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    EXPECT_EQ("/cdn/" + volumes[i].first, requests[i].target);
    EXPECT_EQ(i == 1 ? "bytes=10000-" : "bytes=0-", requests[i].Header("Range"));
  }
  // The torrent-file and peer stages are logged even when the transport is HTTP alone. Has looks
  // at each line by itself, so this does not check their order.
  for (const wchar_t* line : {L"\tStart download process", L"\tGetting torrent files via http...",
                              L"\tGetting patch files via ptp...", L"\tGetting patch files via http...",
                              L"\tStop download process"})
    EXPECT_TRUE(log_.Has(line)) << line;
  // Ids and attempts are counted from 1 in the log. The size is the whole volume.
  EXPECT_TRUE(log_.Has(L"\tsend http request(url id: 1, attempt: 1, total attempt: 1). file: \"b.zmpkg.002\", "
                       L"size: 20000, url: \"" + String(Url("/cdn/b.zmpkg.002").c_str()) + L"\""));
  EXPECT_EQ(4, log_.Count(L"\thttp request complete."));
  EXPECT_EQ(0, log_.Count(L"ERROR:"));

  const Lines page = page_.Take();
  EXPECT_TRUE(HasLine(page, L"status 0 " + Title() + L" " + Text(L"UPDATE_TARGET_STATE_DOWNLOAD_PROGRESS")));
  EXPECT_TRUE(std::any_of(page.begin(), page.end(), [](const std::wstring& line) { return line.find(L"progress 100 ") == 0; }));
  // A part of a volume was already there: the download is not fresh.
  EXPECT_FALSE(HasLine(page, L"status 0 " + Title() + L" " + Text(L"UPDATE_TARGET_STATE_HTTP_INIT")));

  auto general = statistics_->LockGeneralStats();
  ASSERT_EQ(4u, general->patches.size());
  EXPECT_EQ("http", general->patches["b.zmpkg.001"].protocol);
  EXPECT_EQ(50000u, general->patches["b.zmpkg.001"].patchSize);
  // 30000 bytes less the 10000 that were already on disk.
  EXPECT_EQ(20000u, general->patches["a.zmpkg.002"].patchSize);  // what this run received
}

TEST_F(DownloadPatchesHttpTest, FailingSourcesGetFiveThenTwoRequestsEachAndTheActionFails) {
  SetTransport(utils::TRANSPORT_HTTP);
  // One source gives 5 requests in all, three give 5 + 2 + 2 = 9.
  for (const std::vector<std::string>& sources :
       {std::vector<std::string>{"/s1"}, std::vector<std::string>{"/s1", "/s2", "/s3"}}) {
    SCOPED_TRACE(sources.size());
    // A new server for each round, so its list of requests starts empty.
    testing::HttpFixtureServer server;
    std::vector<std::string> urls;
    for (const std::string& path : sources) {
      server.Answer(path, FixtureResponse::Text("broken", 503));
      urls.push_back(server.Url(path));
    }
    PatchInfo info = Parse(MakeAnswer({{"x.zmpkg.001", "x", 1000, urls, {}, {}}}));
    // The log, the sent events and the page outlive a round, so they are emptied before the next
    // one is counted.
    log_.Clear();
    sent_.Clear();
    page_.Take();
    ActionDownloadPatches action(L"client", &info);
    Run(action);
    EXPECT_TRUE(action.IsFailed());

    // Sources are used up strictly in turn: five requests to the first, then two to each of the
    // others, without going back.
    std::vector<std::string> expected(5, "/s1");
    for (std::size_t i = 1; i < sources.size(); ++i) expected.insert(expected.end(), 2, sources[i]);
    std::vector<std::string> targets;
    for (const auto& request : server.Requests()) targets.push_back(request.target);
    EXPECT_EQ(expected, targets);

    const std::vector<std::string> failures = Events("http_patch_request_failed");
    ASSERT_EQ(expected.size(), failures.size());
    for (std::size_t n = 0; n < failures.size(); ++n) {
      // Turns the zero-based failure number into the one-based values of the event. For n = 8 the
      // index is 3 / 2 + 2 = 3 and the attempt is 3 % 2 + 1 = 2, the last request to /s3.
      const std::size_t index = n < 5 ? 1 : (n - 5) / 2 + 2;
      const std::size_t attempt = n < 5 ? n + 1 : (n - 5) % 2 + 1;
      EXPECT_NE(std::string::npos, failures[n].find("&request_url_index=" + std::to_string(index) +
                                                    "&request_attempt_index=" + std::to_string(attempt)))
          << failures[n];
      EXPECT_NE(std::string::npos, failures[n].find("&server_status_code=503")) << failures[n];
    }
    EXPECT_EQ(1u, Events("error_occurred").size());
    // A failure that is followed by another request is a warning; only the last is an error. Nine
    // requests give eight warnings.
    EXPECT_EQ(static_cast<int>(expected.size()) - 1, log_.Count(L"WARNING:\thttp request failed. what: "));
    EXPECT_EQ(1, log_.Count(L"ERROR:\thttp request failed. what: "));
    // The last request in one-based numbers: for three sources that is url id 3, attempt 2, total
    // attempt 9.
    EXPECT_TRUE(log_.Has(L"send http request(url id: " + std::to_wstring(sources.size()) + L", attempt: " +
                         (sources.size() == 1 ? L"5" : L"2") + L", total attempt: " +
                         std::to_wstring(expected.size()) + L")"));

    const Lines page = page_.Take();
    ASSERT_GE(page.size(), 3u);
    // Nothing was on disk, so this download counts as fresh and shows the state that a resumed one
    // leaves out.
    EXPECT_TRUE(HasLine(page, L"status 0 " + Title() + L" " + Text(L"UPDATE_TARGET_STATE_HTTP_INIT")));
    EXPECT_TRUE(HasLine(page, L"status 4 " + Text(L"UPDATE_STATE_CANCELED")));
    // A result of 0 means that the last page line begins with the error box, so no status follows
    // it.
    EXPECT_EQ(0u, page.back().find(FailureBox()));
    EXPECT_NE(std::wstring::npos, page.back().find(Text(L"UPDATE_ERROR_HTTP_DOWNLOAD")));
  }
}

TEST_F(DownloadPatchesHttpTest, TorrentFilesThatCannotBeHadSendTheirVolumesToHttpUnlessOnlyBitTorrentIsAllowed) {
  const std::string first = MakeTestBytes(3000, 5);
  const std::string second = MakeTestBytes(2000, 6);
  // The first volume's torrent sources fail with an error status, while the second volume's source
  // answers with an empty body.
  server_.Answer("/t1", FixtureResponse::Text("no", 404));
  server_.Answer("/t2", FixtureResponse::Text("no", 404));
  server_.Answer("/empty.torrent", FixtureResponse::Text(""));
  server_.Answer("/cdn/1", Served(first));
  server_.Answer("/cdn/2", Served(second));
  const std::string answer = MakeAnswer({{"v.zmpkg.001", "v", 3000, {Url("/cdn/1")}, {Url("/t1"), Url("/t2")}, {}},
                                         {"v.zmpkg.002", "v", 2000, {Url("/cdn/2")}, {Url("/empty.torrent")}, {}}});

  SetTransport(utils::TRANSPORT_COMBINED);
  PatchInfo info = Parse(answer);
  ActionDownloadPatches action(L"client", &info);
  Run(action);
  EXPECT_FALSE(action.IsFailed());
  std::vector<std::string> expected(5, "/t1");
  // Torrent files for both volumes are asked for before the first volume request over HTTP. The
  // empty answer is not retried: /empty.torrent appears once.
  expected.insert(expected.end(), {"/t2", "/t2", "/empty.torrent", "/cdn/1", "/cdn/2"});
  EXPECT_EQ(expected, Targets());
  EXPECT_TRUE(first == ReadBytes(UpdateFile("v.zmpkg.001")));
  EXPECT_TRUE(second == ReadBytes(UpdateFile("v.zmpkg.002")));
  EXPECT_FALSE(fs::exists(UpdateFile("v.zmpkg.002.torrent")));
  // Five for /t1 and two for /t2. The empty answer does not count as a failed request.
  EXPECT_EQ(7u, Events("http_patch_torrent_file_request_failed").size());
  EXPECT_TRUE(log_.Has(L"\tsend http request(url id: 1, attempt: 1, total attempt: 1). file: \"v.zmpkg.001\""));
  EXPECT_TRUE(log_.Has(L"\tsend http request(url id: 2, attempt: 2, total attempt: 7). url: \"" +
                       String(Url("/t2").c_str()) + L"\""));
  EXPECT_EQ(0, log_.Count(L"create torrent file"));
  // While HTTP can still deliver the volumes, failing torrent sources are not logged as errors.
  EXPECT_EQ(0, log_.Count(L"ERROR:"));
  EXPECT_TRUE(HasLine(page_.Take(), L"status 0 " + Title() + L" " + Text(L"UPDATE_TARGET_STATE_GET_PATCH_LIST")));

  SetTransport(utils::TRANSPORT_TORRENT);
  // The first run completed both volumes; they are removed so that the second run has something to
  // fetch.
  fs::remove(UpdateFile("v.zmpkg.001"));
  fs::remove(UpdateFile("v.zmpkg.002"));
  const std::size_t before = server_.Requests().size();
  PatchInfo torrentOnly = Parse(answer);
  ActionDownloadPatches failing(L"client", &torrentOnly);
  Run(failing);
  EXPECT_TRUE(failing.IsFailed());
  // Again five for /t1 and two for /t2. That leaves no request for /empty.torrent or for the
  // volumes over HTTP: without a fallback the action stops at the first volume.
  EXPECT_EQ(before + 7, server_.Requests().size());
  const Lines page = page_.Take();
  ASSERT_FALSE(page.empty());
  EXPECT_NE(std::wstring::npos, page.back().find(Text(L"UPDATE_ERROR_PATCH_LIST")));
}

TEST_F(DownloadPatchesHttpTest, AVolumeWithoutATorrentSourceNeverLeavesThePageDownloading) {
  server_.Answer("/cdn/1", Served("volume"));
  // The same volume under both transports: with HTTP allowed it still arrives, with BitTorrent
  // alone the action has to end in an error the page can see.
  for (const std::int32_t transport : {utils::TRANSPORT_COMBINED, utils::TRANSPORT_TORRENT}) {
    SCOPED_TRACE(transport);
    SetTransport(transport);
    // Removes what an earlier round downloaded. Removing a file that does not exist is not an
    // error.
    fs::remove(UpdateFile("w.zmpkg"));
    PatchInfo info = Parse(MakeAnswer({{"w.zmpkg", "w", 6, {Url("/cdn/1")}, {Url("/t")}, {}}}));
    // Emptied after parsing, so the action itself meets a volume without a torrent source.
    info.GetArchives().front()->GetVolumes().front()->torrentUrls.clear();
    page_.Take();
    ActionDownloadPatches action(L"client", &info);
    Run(action);
    EXPECT_TRUE(log_.Has(L"WARNING:\tTorrent file url with id = 1 not exists"));
    const Lines page = page_.Take();
    if (transport == utils::TRANSPORT_COMBINED) {
      EXPECT_FALSE(action.IsFailed());
      EXPECT_EQ("volume", ReadBytes(UpdateFile("w.zmpkg")));
    } else {
      EXPECT_TRUE(action.IsFailed());
      ASSERT_FALSE(page.empty());
      // The canceled status is what takes the page out of its downloading state.
      EXPECT_TRUE(HasLine(page, L"status 4 " + Text(L"UPDATE_STATE_CANCELED")));
      EXPECT_NE(std::wstring::npos, page.back().find(Text(L"UPDATE_ERROR_PATCH_LIST")));
    }
  }
}

TEST_F(DownloadPatchesHttpTest, NamesThatWouldLeaveTheUpdateFolderAreRefused) {
  SetTransport(utils::TRANSPORT_HTTP);
  server_.Answer("/cdn/1", Served("evil"));
  // Both kinds of separator, a subfolder and an absolute path. The subfolder name would stay below
  // the update folder and is refused all the same.
  for (const wchar_t* name : {L"../outside.zmpkg", L"..\\outside.zmpkg", L"sub/inside.zmpkg", L"/abs.zmpkg"}) {
    SCOPED_TRACE(String(name).ToUtf8());
    PatchInfo info = Parse(MakeAnswer({{"ok.zmpkg", "o", 4, {Url("/cdn/1")}, {}, {}}}));
    // Set after parsing, so it is the action's own check that has to refuse the name.
    info.GetArchives().front()->GetVolumes().front()->fileName = name;
    ActionDownloadPatches action(L"client", &info);
    Run(action);
    EXPECT_TRUE(action.IsFailed());
  }
  // The refusal comes before the first request, so nothing is downloaded for a bad name.
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_FALSE(fs::exists(folder_.path() / "outside.zmpkg"));
  EXPECT_FALSE(fs::exists(Updates() / "sub"));
}

TEST_F(DownloadPatchesHttpTest, AnyPatchIdDownloads) {
  SetTransport(utils::TRANSPORT_HTTP);
  const std::string data = MakeTestBytes(3000, 7);
  server_.Answer("/cdn/a.zmpkg", Served(data));
  // The id is an identifier of any text; a missing one reads as empty.
  for (const char* id : {"<missing>", "", "1.0/2.0", "client:1-2"}) {
    SCOPED_TRACE(id);
    // Without this the file from the previous id would already be complete and there would be no
    // request to count.
    fs::remove(UpdateFile("a.zmpkg"));
    const std::size_t asked = server_.Requests().size();
    std::string answer = MakeAnswer({{"a.zmpkg", id, data.size(), {Url("/cdn/a.zmpkg")}, {}, {}}});
    // The attribute with its leading space is 20 characters long, so this cuts it out whole and
    // leaves the element without a patch id.
    if (std::string(id) == "<missing>") answer.replace(answer.find(" patchid=\"<missing>\""), 20, "");
    PatchInfo info = Parse(answer);
    ActionDownloadPatches action(L"client", &info);
    Run(action);
    EXPECT_FALSE(action.IsFailed());
    EXPECT_EQ(asked + 1, server_.Requests().size());
    EXPECT_TRUE(data == ReadBytes(UpdateFile("a.zmpkg")));
  }
}

TEST_F(DownloadPatchesHttpTest, NothingToFetchEndsWithTheStatisticsAndAPreloadTakesOneArchivePerPass) {
  SetTransport(utils::TRANSPORT_HTTP);
  PatchInfo empty = Parse(MakeAnswer({}));
  ActionDownloadPatches nothing(L"client", &empty);
  // With no archives at all, a limit of 0 must still let the action finish.
  nothing.SetMaxFilesPerPass(0);
  Run(nothing);
  EXPECT_FALSE(nothing.IsFailed());
  EXPECT_TRUE(server_.Requests().empty());

  std::vector<AnswerFile> files;
  for (const char* id : {"p", "q", "r"}) {
    const std::string name = std::string(id) + ".zmpkg";
    server_.Answer("/cdn/" + name, Served(MakeTestBytes(500)));
    files.push_back({name, id, 500, {Url("/cdn/" + name)}, {}, {}});
  }
  // The second argument marks the answer as a preload, which changes the events, the log lines and
  // the page texts checked below.
  PatchInfo preload = Parse(MakeAnswer(files, true));
  ASSERT_TRUE(preload.IsPreload());
  ActionDownloadPatches action(L"client", &preload);
  // Three archives at one per pass make three passes, so the torrent-file stage is logged three
  // times.
  action.SetMaxFilesPerPass(1);
  Run(action, 1000);
  EXPECT_FALSE(action.IsFailed());
  EXPECT_EQ(3u, Events("game_patch_pre_download_started").size());
  EXPECT_EQ(3u, Events("game_patch_pre_download_finished").size());
  EXPECT_EQ(3, log_.Count(L"\tGetting torrent files via http..."));
  EXPECT_TRUE(log_.Has(L"\tStart preload process"));
  const Lines page = page_.Take();
  EXPECT_TRUE(HasLine(page, L"status 0 " + Text(L"PRELOAD_PATCHES_DOWNLOADING")));
  EXPECT_TRUE(HasLine(page, L"status 0 " + Text(L"PRELOAD_PATCHES_TITLE") + L" " +
                                Text(L"UPDATE_TARGET_STATE_HTTP_INIT")));
  // The state text is still available after the run, with lines ended by a carriage return and a
  // line feed.
  EXPECT_NE(String::npos, action.GetStateText().find(L"Internal launcher state:\r\nCurrent state: Update\r\n"
                                                     L"Transport type: HTTP\r\n"));
}

// The update folder on a small file system of its own.
class DownloadDiskFullTest : public DownloadPatchesHttpTest {
 protected:
  // The base set-up runs first because the update folder is needed for the mount. A skip here
  // keeps the test body from running.
  void SetUp() override {
    DownloadPatchesHttpTest::SetUp();
    small_.emplace(Updates());
    if (!small_->Mounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here";
  }
  // Optional because it can be created only once the folder is known. As a member of the derived
  // class it is destroyed before the base fixture's members.
  std::optional<testing::SmallFileSystem> small_;
};

TEST_F(DownloadDiskFullTest, AFullDiskOnTheLastSourceShowsTheDiskFullBox) {
  SetTransport(utils::TRANSPORT_HTTP);
  server_.Answer("/cdn/big", Served(MakeTestBytes(1024 * 1024)));
  PatchInfo info = Parse(MakeAnswer({{"big.zmpkg", "b", 1024 * 1024, {Url("/cdn/big")}, {}, {}}}));
  ActionDownloadPatches action(L"client", &info);
  Run(action);
  EXPECT_TRUE(action.IsFailed());
  // A full disk is retried like any other failure, so the only source gets its five requests
  // before the action gives up.
  EXPECT_EQ(5u, server_.Requests().size());
  // The text names the drive root of the update folder.
  const std::wstring full =
      String::Format(Text(L"APP_ERROR_DISK_FULL1").c_str(), utils::GetPathDriveRoot(String(Updates().c_str())));
  const Lines page = page_.Take();
  ASSERT_FALSE(page.empty());
  EXPECT_NE(std::wstring::npos, page.back().find(full)) << page.back();
  // The disk-full text takes the place of the general HTTP error instead of being added to it.
  EXPECT_EQ(std::wstring::npos, page.back().find(Text(L"UPDATE_ERROR_HTTP_DOWNLOAD")));
}

}  // namespace
}  // namespace zm
