/*
 * Drives the update-information action from its request to the service through to the saved
 * answer, the page, the statistics and the log. The fixture supplies a local HTTP server, a fake
 * clock and a replaceable free-space value. A typical test sets the answers and the service
 * addresses, creates an action on info_ and steps it until it is done. It then compares what
 * page_, statistics_, log_ and the work folder have recorded. Reading page_ with Take also empties
 * it, so a later Take returns only the lines posted since.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Base/Files/FileInfo.h"
#include "Content/ContentTexts.h"
#include "Update/Actions/Cleanup/ActionClearUpdates.h"
#include "Update/Actions/ServiceQuery/ActionGetUpdateInfo.h"
#include "Update/Actions/ServiceQuery/RecordingStatistics.h"
#include "support/FakeClock.h"
#include "support/Servers/FloodHttpServer.h"
#include "support/GlobalConfig.h"
#include "support/Servers/HttpFixtureServer.h"
#include "support/LocalizedTexts.h"
#include "support/Desktop/PageRecord.h"
#include "support/PeakMemory.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using testing::FixtureResponse;
using Volume = PatchInfo::ArchiveVolumeFile;
using Lines = std::vector<std::wstring>;

// Expected texts come from the same lookup by key, so the tests do not depend on the wording.
std::wstring Text(const wchar_t* key) { return utils::GetConfiguredText(key); }

// An answer for the part client of chain f0 with one archive of two volumes.
std::string ClientAnswer(const std::string& versionFrom = "1.0", const std::string& extra = "") {
  // The volumes add up to 10 + 5 = 15 bytes, a sum the disk-space case builds on. The accented
  // address is written as UTF-8 bytes and must reach the page decoded.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<patch>\r\n"
         "  <parts><part name=\"launcher\" latest=\"1\"/><part name=\"client\" latest=\"0\"/></parts>\r\n"
         "  <target>client</target><version_from>" +
         versionFrom +
         "</version_from><version_to>1.1</version_to>\r\n"
         "  <dynamic_content>http://dyn/\xC3\xA9t\xC3\xA9</dynamic_content>\r\n"
         "  <content>\r\n"
         "    <file patchid=\"c\"><name>client.zmpkg.001</name><size>10</size><http>http://cdn/1</http></file>\r\n"
         "    <file patchid=\"c\"><name>client.zmpkg.002</name><size>5</size><http>http://cdn/2</http></file>\r\n"
         "  </content>" +
         extra + "\r\n</patch>\r\n";
}

// Marks all three parts of chain f0 as latest, since a preload list is refused while a part is
// outdated. It carries no version elements; the action then reports "preload" for both versions.
std::string PreloadAnswer() {
  return "<patch><parts><part name=\"launcher\" latest=\"1\"/><part name=\"client\" latest=\"1\"/>"
         "<part name=\"content\" latest=\"1\"/></parts><target>client</target><preload>"
         "<file patchid=\"n\"><name>next.zmpkg</name><size>7</size><http>http://cdn/n</http></file>"
         "</preload></patch>";
}

class ActionGetUpdateInfoTest : public testing::GlobalConfigTest {
 protected:
  void SetUp() override {
    GlobalConfigTest::SetUp();
    testing::LoadBuiltInTexts();
    SelectChain(L"f0");
    Config()->settings.SetLang(L"en");
    Config()->SetPartVersion(L"client", L"1.0");
    // The query reads freeSpace_ at each call, so a test can change the value between actions. It
    // holds a pointer to this fixture, which is why TearDown takes it out again.
    ActionGetUpdateInfo::SetFreeSpaceQueryForTesting([this](const String&) { return freeSpace_; });
  }
  void TearDown() override {
    ActionGetUpdateInfo::SetFreeSpaceQueryForTesting(nullptr);
    GlobalConfigTest::TearDown();
  }

  void SetUrls(const std::vector<std::string>& urls) {
    // Replaces the configured list, so an empty argument leaves no service address at all. The
    // order given is the order in which the addresses are asked.
    Config()->Fields().patchInfoUrls.clear();
    for (const std::string& url : urls) Config()->Fields().patchInfoUrls.emplace_back(url.c_str());
  }
  // Steps the action as the activity does until it is done; the fake tick
  // count moves by advanceMs between steps.
  void Run(ActionGetUpdateInfo& action, std::uint64_t advanceMs = 0) {
    // The limit runs on the real clock: the fake one moves only by advanceMs, which is 0 by
    // default, and would never end the loop. The short sleep gives the request real time to
    // proceed.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!action.IsDone() && std::chrono::steady_clock::now() < limit) {
      action.Step();
      clock_.Advance(advanceMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A failed ASSERT leaves only this helper, not the calling test, so the caller's own checks
    // still run after a timeout.
    ASSERT_TRUE(action.IsDone());
  }
  fs::path Work(const std::string& part) const { return folder_.path() / "UpdatesData" / part; }
  std::string UpdateXml(const std::string& part) const { return testing::ReadBytes((Work(part) / "update.xml").string()); }

  testing::FakeClock clock_{1000};
  testing::HttpFixtureServer server_;
  testing::RecordingStatistics statistics_;
  testing::PageRecord page_;
  // 1 TiB, enough for the answers here, so the disk check passes unless a test lowers the value.
  // An empty optional stands for unknown free space.
  std::optional<std::uint64_t> freeSpace_ = 1ull << 40;
  PatchInfo info_;
};

TEST_F(ActionGetUpdateInfoTest, FailsOverToTheSecondAddressAndKeepsTheAnswer) {
  std::string refused;
  {
    // This server ends with the block, which leaves its address without a listener and makes the
    // first request fail.
    testing::HttpFixtureServer gone;
    refused = gone.Url("/us");
  }
  const std::string answer = ClientAnswer();
  server_.Answer("/us2", FixtureResponse::Text(answer));
  SetUrls({refused, server_.Url("/us2")});

  ActionGetUpdateInfo action(&info_, true);
  Run(action);
  EXPECT_FALSE(action.IsFailed());
  EXPECT_EQ(UpdateXml("client"), answer);  // byte for byte

  const std::wstring getInfo = Text(L"UPDATE_TARGET_STATE_GET_INFO");
  // Each address asked posts its own progress and status pair, so two pairs come before the
  // dynamic content. The bytes C3 A9 of the answer arrive as U+00E9.
  EXPECT_EQ(page_.Take(), (Lines{L"progress 0 |", L"status 0 " + getInfo, L"progress 0 |", L"status 0 " + getInfo,
                                 L"dyncont http://dyn/\u00e9t\u00e9"}));
  EXPECT_TRUE(action.IsDynamicContentPosted());
  // A failed address with another one still to ask is only a warning; an error line comes when the
  // last one fails.
  EXPECT_EQ(log_.Count(L"WARNING:\thttp request failed. what: "), 1);
  EXPECT_EQ(log_.Count(L"ERROR:"), 0);

  // Only the second address reaches this server. Launcher and content have no version set here and
  // are sent as unknown.
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].target,
            "/us2?protocol_ver=4&install_id=0123456789ABCDEF0123456789ABCDEF01234567"
            "&target=launcher,client,content&launcher_ver=unknown&client_ver=1.0&content_ver=unknown&lang=en");
  // The address is reported before the request it belongs to, and the versions only once an answer
  // has been accepted.
  const std::vector<String> statistics{L"url " + String(refused.c_str()),
                                       L"requested",
                                       L"url " + String(server_.Url("/us2").c_str()),
                                       L"requested",
                                       L"versions en 1.0 1.1"};
  EXPECT_EQ(statistics_.Calls(), statistics);

  EXPECT_EQ(info_.target, L"client");
  ASSERT_EQ(info_.GetArchives().size(), 1u);
  EXPECT_EQ(info_.GetArchives().front()->GetVolumes().size(), 2u);
  EXPECT_TRUE(fs::is_directory(Work("client")));
  // Accepting an answer also registers its volume names as kept with ActionClearUpdates.
  EXPECT_TRUE(ActionClearUpdates::IsKept(L"client.zmpkg.002"));
}

// An answer without end fails its request once it passes 16 MiB; the next
// address is asked, and the process grows by far less than the answer.
TEST_F(ActionGetUpdateInfoTest, AnEndlessAnswerFailsItsRequestWithinBoundedMemory) {
  testing::FloodHttpServer flood(std::uint64_t{64} << 20, std::nullopt);
  const std::string answer = ClientAnswer();
  server_.Answer("/us2", FixtureResponse::Text(answer));
  SetUrls({flood.Url("/us"), server_.Url("/us2")});

  const testing::PeakMemoryGrowth growth;
  ASSERT_TRUE(growth.IsReset());
  ActionGetUpdateInfo action(&info_, false);
  Run(action);
  EXPECT_LT(growth.Bytes(), 200u << 20);
  EXPECT_FALSE(action.IsFailed());
  // The oversized answer is not asked for a second time; the action moves straight on to the next
  // address.
  EXPECT_EQ(flood.Requests(), 1);
  EXPECT_TRUE(log_.Has(L"WARNING:\thttp request failed. what: http request error, msg: Inner libCurl error(63): "
                       L"\"Maximum file size exceeded\"."));
  EXPECT_EQ(UpdateXml("client"), answer);
  EXPECT_EQ(info_.target, L"client");
}

// With a single address its failure is final. The error is logged as soon as the request ends but
// reaches the page only when more than 400 ms have passed since the action was created. An answer
// that arrives but cannot be used gets the same text as a 400, and only the 503 is posted with
// status 3.
TEST_F(ActionGetUpdateInfoTest, ServiceErrorsOfTheLastAddressWaitTheirTurn) {
  const std::wstring service = Text(L"UPDATE_ERROR_SERVICE");
  const std::wstring patchInfo = Text(L"UPDATE_ERROR_PATCH_INFO");
  struct Case {
    const char* why;
    FixtureResponse response;
    std::wstring status;
  } cases[] = {
      {"503", FixtureResponse::Text("busy", 503), L"status 3 " + Text(L"UPDATE_ERROR_SERVICE_UNAVAILABLE")},
      {"400", FixtureResponse::Text("bad", 400), L"status 4 " + patchInfo},
      {"500", FixtureResponse::Text("", 500), L"status 4 " + service},
      {"not XML", FixtureResponse::Text("<html>"), L"status 4 " + patchInfo},
      {"foreign target", FixtureResponse::Text("<patch><target>udsound</target></patch>"), L"status 4 " + patchInfo},
      {"no target", FixtureResponse::Text("<patch/>"), L"status 4 " + patchInfo},
  };
  for (Case& c : cases) {
    server_.Answer("/us", c.response);
    SetUrls({server_.Url("/us")});
    ActionGetUpdateInfo action(&info_, false);
    // The request ends with its log line; its error then waits for the
    // 400 ms after the action's creation.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The fake clock stands still during this loop, so the wait cannot run out however long the
    // request takes in real time.
    while (log_.Count(L"ERROR:\t") == 0 && std::chrono::steady_clock::now() < limit) {
      action.Step();
      ASSERT_FALSE(action.IsDone()) << c.why;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Further steps alone must not release the error; only time does.
    for (int i = 0; i < 5; ++i) action.Step();
    EXPECT_FALSE(action.IsDone()) << c.why;
    EXPECT_EQ(page_.Take(), (Lines{L"progress 0 |", L"status 0 " + Text(L"UPDATE_TARGET_STATE_GET_INFO")})) << c.why;
    // Exactly 400 ms is still too early; the one millisecond added below makes the error due.
    clock_.Advance(400);
    action.Step();
    EXPECT_FALSE(action.IsDone()) << c.why;
    clock_.Advance(1);
    action.Step();
    ASSERT_TRUE(action.IsDone()) << c.why;
    EXPECT_TRUE(action.IsFailed()) << c.why;
    // These errors allow a retry, so timers are started and no box is shown.
    EXPECT_EQ(page_.Take(), (Lines{L"icon 133", L"progress 0 |", c.status, L"retry timer", L"shutdown timer 2"}))
        << c.why;
    // The waiting loop ends at the first error line, so one left from this case would end it at
    // once in the next.
    log_.Clear();
    clock_.Advance(1000);
  }
}

// These errors do not wait for the 400 ms: the fake clock never moves in this test, yet the
// actions end. They post a box in place of the retry timer.
TEST_F(ActionGetUpdateInfoTest, ErrorsWithoutRetryShowTheBoxAtOnce) {
  const std::wstring canceled = L"status 4 " + Text(L"UPDATE_STATE_CANCELED");
  const std::wstring footer = Text(L"ERROR_CRITICAL_TITLE") + L"<br>";
  // The boxes share one frame and differ in title and text. The title names the target part, or
  // the service as long as no answer has named a target.
  auto box = [&](const std::wstring& title, const std::wstring& text) {
    return L"box " + title + L"|" + footer + text + L"<br>" + Text(L"ERROR_CRITICAL_MSG") + L"<br>" +
           Text(L"ERROR_FOOTER");
  };
  const std::wstring client = Text(L"UPDATE_TARGET_PART_CLIENT");

  // No service URL at all.
  {
    SetUrls({});
    ActionGetUpdateInfo action(&info_, false);
    // One step is enough, because without an address there is no request to wait for.
    action.Step();
    ASSERT_TRUE(action.IsDone());
    EXPECT_TRUE(action.IsFailed());
    EXPECT_EQ(page_.Take(), (Lines{L"icon 133", L"progress 0 |", canceled,
                                   box(Text(L"UPDATE_TARGET_SERVICE"), Text(L"UPDATE_ERROR_SERVICE"))}));
    EXPECT_TRUE(log_.Has(L"ERROR:\tUpdate service's URL is not specified in configuration file."));
  }
  // Outdated parts, but no archive.
  {
    // The client is marked outdated but nothing is offered to update it, so the answer contradicts
    // itself.
    server_.Answer("/us", FixtureResponse::Text("<patch><parts><part name=\"client\" latest=\"0\"/></parts>"
                                                "<target>client</target></patch>"));
    SetUrls({server_.Url("/us")});
    ActionGetUpdateInfo action(&info_, false);
    Run(action);
    EXPECT_TRUE(action.IsFailed());
    const Lines posted = page_.Take();
    // Calling back() on an empty vector is undefined, so the emptiness check has to end the test
    // first.
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), box(client, Text(L"UPDATE_ERROR_PATCH_INFO")));
    EXPECT_TRUE(log_.Has(L"Invalid data received from update service: not all parts updated but no update exists."));
  }
  // The disk cannot take the download.
  {
    server_.Answer("/us", FixtureResponse::Text(ClientAnswer()));
    // One byte less than the 15 the two volumes need. The message shows 15 / 1024 = 0.0146 as 0.01
    // KB.
    freeSpace_ = 14;
    ActionGetUpdateInfo action(&info_, false);
    Run(action);
    EXPECT_TRUE(action.IsFailed());
    const std::wstring drive = utils::GetPathDriveRoot(String((folder_.path() / "Updates").c_str()));
    const Lines posted = page_.Take();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), box(client, L"Not enough space on disk \"" + drive + L"\".<BR>0.01 KB required."));
    EXPECT_EQ(statistics_.Calls().back(), L"interrupted");
    // The disk check comes before the answer is saved, so a refused download leaves no copy for a
    // later action to find.
    EXPECT_FALSE(fs::exists(Work("client") / "update.xml"));
    // Exactly the needed size, so the next block gets past the disk check. It also reuses the
    // address and the answer set above.
    freeSpace_ = 15;
  }
  // The work folder cannot be made.
  {
    fs::create_directories(folder_.path() / "UpdatesData");
    // A plain file that already has the folder's name makes creating the folder fail.
    testing::WriteBytes(Work("client").string(), "a file in the way");
    ActionGetUpdateInfo action(&info_, false);
    Run(action);
    EXPECT_TRUE(action.IsFailed());
    const Lines posted = page_.Take();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), box(client, Text(L"APP_ERROR_FILE_IO")));
    fs::remove(Work("client"));
  }
}

// The unit is chosen by the exact byte count, before rounding: 1073741823 is below 1 GiB, stays in
// MB and rounds up to 1024.00. CheckDiskSpace is called directly, so no server or stepping is
// needed.
TEST_F(ActionGetUpdateInfoTest, DiskSpaceMessagesChooseTheirUnit) {
  struct Case {
    std::uint64_t needed;
    const wchar_t* text;
  } cases[] = {
      {1610612736, L"1.50 GB required."},     // 1.5 GiB
      {1073741823, L"1024.00 MB required."},  // 1 GiB less a byte
      {1048576, L"1.00 MB required."},
      {1536, L"1.50 KB required."},
  };
  info_.target = L"client";
  for (const Case& c : cases) {
    // info_ serves all cases, so the previous volume would otherwise add to the needed size.
    info_.ClearArchives();
    auto volume = std::make_shared<Volume>();
    volume->fileName = L"big.zmpkg";
    volume->size = c.needed;
    volume->state = Volume::VFS_HTTP;
    info_.AddVolumeFile(volume);
    // One byte short must fail, while the exact size below must pass.
    freeSpace_ = c.needed - 1;
    ActionGetUpdateInfo action(&info_, false);
    const std::optional<UpdateInfoError> error = action.CheckDiskSpace();
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->IsRetryAllowed());
    EXPECT_NE(error->GetMessage().find(c.text), String::npos) << error->GetMessage().ToUtf8();
    freeSpace_ = c.needed;
    EXPECT_FALSE(action.CheckDiskSpace());
    freeSpace_.reset();  // unknown free space is no error
    EXPECT_FALSE(action.CheckDiskSpace());
  }
}

// The unpacking stage leaves an empty marker file; a marker folder counts too.
class UnpackMarkerTest : public ActionGetUpdateInfoTest, public ::testing::WithParamInterface<bool> {};

// A saved answer for the installed version together with the unpack marker lets the action take
// its data from the copy. The service is then asked for nothing but the dynamic content address.
TEST_P(UnpackMarkerTest, ARelevantUnpackedCopyOnlyAsksForTheDynamicContent) {
  // True lays out the marker as a folder, false as an empty file.
  if (GetParam()) {
    fs::create_directories(Work("client") / "client.zmpkg" / ".unpack");
  } else {
    fs::create_directories(Work("client") / "client.zmpkg");
    testing::WriteBytes((Work("client") / "client.zmpkg" / ".unpack").string(), "");
  }
  // The copy updates from 1.0, the client version that SetUp configures; this is what makes it
  // relevant.
  testing::WriteBytes((Work("client") / "update.xml").string(), ClientAnswer("1.0"));
  // The service fails on purpose: the action must still succeed, because the copy already holds
  // everything else.
  server_.Answer("/us", FixtureResponse::Text("", 500));
  SetUrls({server_.Url("/us")});
  ActionGetUpdateInfo action(&info_, true);
  Run(action);
  EXPECT_FALSE(action.IsFailed());
  EXPECT_FALSE(action.IsDynamicContentPosted());  // the failed request had none
  EXPECT_TRUE(log_.Has(L"Get dynamic content URL from  update service"));
  EXPECT_EQ(server_.Requests().size(), 1u);
  ASSERT_EQ(info_.GetArchives().size(), 1u);
  // The volumes count as complete although no volume file lies in the folder; the unpacked copy
  // takes their place.
  for (const auto& volume : info_.GetArchives().front()->GetVolumes()) {
    EXPECT_TRUE(volume->downloaded);
    EXPECT_EQ(volume->state, Volume::VFS_COMPLETE);
  }
  const auto calls = statistics_.Calls();
  // The request for the dynamic content alone is not counted as an update request; the part is
  // reported as interrupted instead.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), L"requested"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), L"part interrupted 4"), 1);
}

INSTANTIATE_TEST_SUITE_P(MarkerKinds, UnpackMarkerTest, ::testing::Values(false, true));

// The leftover old.zmpkg.unpack shows whether the work folder was cleaned. A copy for another
// installed version does not decide this alone: 0.9 differs from the configured 1.0 in the last
// two cases, but the folder survives when the service sends the very same answer again.
TEST_F(ActionGetUpdateInfoTest, IrrelevantCopiesAreCleanedAway) {
  struct Case {
    const char* why;
    std::string part;
    std::string copy;
    bool cleaned;
  } cases[] = {
      {"the system part's copy", "launcher", "<patch><target>launcher</target></patch>", true},
      {"unreadable copy", "client", "<patch", true},
      {"copy of another target", "client", ClientAnswer("1.0").replace(ClientAnswer().find("<target>client"), 14,
                                                                     "<target>content"),
       true},
      {"older copy, answer differs", "client", ClientAnswer("0.9"), true},
      {"older copy, same answer", "client", ClientAnswer("0.9", ""), false},
  };
  for (const Case& c : cases) {
    // Starts each case from an empty tree, since the action before it has saved its own answer
    // there.
    fs::remove_all(folder_.path() / "UpdatesData");
    fs::create_directories(Work(c.part) / "old.zmpkg.unpack");
    testing::WriteBytes((Work(c.part) / "update.xml").string(), c.copy);
    // The service answers the copy itself in the last case.
    server_.Answer("/us", FixtureResponse::Text(c.cleaned ? ClientAnswer("1.0") : c.copy));
    SetUrls({server_.Url("/us")});
    ActionGetUpdateInfo action(&info_, false);
    Run(action);
    EXPECT_FALSE(action.IsFailed()) << c.why;
    EXPECT_EQ(!fs::exists(Work(c.part) / "old.zmpkg.unpack"), c.cleaned) << c.why;
  }
}

TEST_F(ActionGetUpdateInfoTest, APreloadWithoutPreloadingTouchesNoFolder) {
  server_.Answer("/us", FixtureResponse::Text(PreloadAnswer()));
  SetUrls({server_.Url("/us")});
  // With preloading off the answer is still read into info_ and reported to the statistics, but no
  // work folder is made and the free space of 0 does not fail the action.
  Config()->settings.SetPreloadState(utils::PRELOAD_DISABLE);
  freeSpace_ = 0;  // no disk check either
  ActionGetUpdateInfo action(&info_, false);
  Run(action);
  EXPECT_FALSE(action.IsFailed());
  EXPECT_FALSE(fs::exists(folder_.path() / "UpdatesData"));
  EXPECT_TRUE(info_.IsPreload());
  EXPECT_EQ(info_.version_from, L"preload");
  EXPECT_EQ(statistics_.Calls().back(), L"versions en preload preload");
  // The mark also covers the volume's name with the .download suffix, not just the name in the
  // answer.
  EXPECT_TRUE(ActionClearUpdates::IsKept(L"next.zmpkg.download"));
}

TEST_F(ActionGetUpdateInfoTest, DynamicContentIsPostedOnceAndOnlyWhenAsked) {
  const std::string answer = ClientAnswer();
  server_.Answer("/us", FixtureResponse::Text(answer));
  SetUrls({server_.Url("/us")});
  // The constructor's second argument decides about the posting; the answer is the same in both
  // passes.
  for (const bool post : {true, false}) {
    ActionGetUpdateInfo action(&info_, post);
    Run(action);
    // Take also empties the record, so the second pass counts only its own lines.
    const Lines posted = page_.Take();
    EXPECT_EQ(std::count(posted.begin(), posted.end(), L"dyncont http://dyn/\u00e9t\u00e9"), post ? 1 : 0);
    EXPECT_EQ(action.IsDynamicContentPosted(), post);
  }
}

}  // namespace
}  // namespace zm
