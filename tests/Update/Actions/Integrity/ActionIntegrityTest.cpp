// The integrity action over HTTP against the loopback server: the service
// answer, the list, the check of a real game folder, the decision, the
// repair over HTTP and the outcome in the configuration, the log and on
// the page.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Update/Actions/Foundation/FreeSpace.h"
#include "Update/Actions/Integrity/ListedFiles/FolderHash.h"
#include "Update/Actions/Integrity/IntegrityFixture.h"
#include "support/Servers/FloodHttpServer.h"
#include "support/PeakMemory.h"
#include "support/Servers/TorrentSwarm.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using testing::FixtureResponse;
using testing::MakeTestBytes;
using testing::ReadBytes;
using testing::Served;
using testing::Text;
using testing::WriteBytes;
using Lines = std::vector<std::wstring>;

// Runs the action over HTTP only. A test describes the server's files with List, lays out the game
// folder with PutGameFile and calls RunCheck, which tells whether the action failed. The results
// are then read from the page, the log, the configuration and the server's record of requests.
// Tests that must stop in the middle of the action build it themselves and call Step.
class ActionIntegrityTest : public testing::IntegrityTest {
 protected:
  void SetUp() override {
    IntegrityTest::SetUp();
    SetTransport(utils::TRANSPORT_HTTP);
  }
  void TearDown() override {
    // The replaced query is not part of the fixture object and would outlive it, so it is dropped
    // here even when a test ended early.
    SetFreeSpaceQueryForTesting(nullptr);
    IntegrityTest::TearDown();
  }
  // The error box of a failed check shows this text.
  bool BoxShows(const Lines& page, const std::wstring& text) {
    // Page lines for a box start with its title and a bar. Matching that head keeps a box of
    // another origin with the same text from counting.
    const std::wstring head = L"box " + std::wstring(ActionIntegrity::GetTargetText()) + L"|";
    return std::any_of(page.begin(), page.end(), [&](const std::wstring& line) {
      return line.compare(0, head.size(), head) == 0 && line.find(text) != std::wstring::npos;
    });
  }
  // The outcome of a check that ended complete: options cleared, the page
  // at 100 % with the completion text.
  void ExpectComplete(const Lines& page) {
    // Also used after a skipped repair and after a version reset, so it shows that the action
    // ended well and not that files were restored. Tests that need the latter compare the files
    // themselves.
    EXPECT_FALSE(HasOption(utils::MakeIntegrityOption(L"client")));
    EXPECT_FALSE(HasOption(utils::MakeIntegrityStartedOption(L"client")));
    EXPECT_TRUE(PageHas(page, L"progress 100 |"));
    EXPECT_TRUE(PageHas(page, L"status 2 " + Text(L"INTEGRITY_STATE_COMPLETE")));
  }
  // A failed check: the started option stays, the page shows the failure.
  void ExpectFailed(const Lines& page, const wchar_t* key) {
    // The status text is the same for these failures; only the box tells them apart, so the key
    // selects the box text.
    EXPECT_TRUE(HasOption(utils::MakeIntegrityStartedOption(L"client")));
    EXPECT_TRUE(PageHas(page, L"status 4 " + Text(L"INTEGRITY_STATE_CANCELED"))) << key;
    EXPECT_TRUE(BoxShows(page, Text(key))) << key;
  }

  // Listed and put in place by many tests as an intact file. Its 300000 bytes keep the damaged
  // part below half of the total, since beyond half the repair would be skipped and the test would
  // not reach the download.
  std::string big_ = MakeTestBytes(300000, 7);
};

// The files to fetch add up to 20000 of 320900 bytes, well below the half at which the repair is
// given up.
TEST_F(ActionIntegrityTest, DamagedAndMissingFilesAreRestoredOverHttpVerifiedAndMovedIntoPlace) {
  struct Case {
    std::string path;
    std::string data;
    // What lies in the game folder before the check: the data, other bytes,
    // nothing, or a folder.
    enum { Valid, Damaged, Short, Long, Missing, Folder } before;
  };
  const std::vector<Case> cases{
      {"bin/game.dat", big_, Case::Valid},
      {"top.cfg", MakeTestBytes(900, 1), Case::Valid},
      {"bin/damaged.dat", MakeTestBytes(5000, 2), Case::Damaged},
      {"data/deep/missing.pak", MakeTestBytes(7000, 3), Case::Missing},
      {"short.txt", MakeTestBytes(3000, 4), Case::Short},
      {"long.txt", MakeTestBytes(3000, 5), Case::Long},
      {"bin/folder.bin", MakeTestBytes(2000, 6), Case::Folder},
  };
  for (const Case& file : cases) {
    List(file.path, file.data);
    switch (file.before) {
      case Case::Valid: PutGameFile(file.path, file.data); break;
      // The same size as listed, so only the checksum can reveal the damage.
      case Case::Damaged: PutGameFile(file.path, MakeTestBytes(file.data.size(), 99)); break;
      case Case::Short: PutGameFile(file.path, file.data.substr(0, 100)); break;
      case Case::Long: PutGameFile(file.path, file.data + "tail"); break;
      case Case::Missing: break;
      // The inner folder keeps this one from being empty, so removing it takes more than deleting
      // a single entry before the file can take its place.
      case Case::Folder: fs::create_directories(Game(file.path) / "inner"); break;
    }
  }

  EXPECT_FALSE(RunCheck());
  for (const Case& file : cases) {
    EXPECT_TRUE(fs::is_regular_file(Game(file.path))) << file.path;
    EXPECT_TRUE(GameFile(file.path) == file.data) << file.path;
    const bool restored = file.before != Case::Valid;
    // An intact file causes no traffic; a restored one costs one HEAD to learn that it is offered
    // and one GET to fetch it.
    EXPECT_EQ(restored ? 1 : 0, Requests(FilePath(file.path), "HEAD")) << file.path;
    EXPECT_EQ(restored ? 1 : 0, Requests(FilePath(file.path), "GET")) << file.path;
  }
  EXPECT_TRUE(fs::is_empty(Updates()));
  ExpectComplete(page_.Take());
  EXPECT_EQ(L"2.5", Version());
  // The log tells the kinds of damage apart: one file of the right size with other bytes, three of
  // a wrong size (the short one, the long one and the folder), and one missing. Together they are
  // the five found on the server.
  EXPECT_EQ(1, log_.Count(L"Incorrect crc ("));
  EXPECT_EQ(3, log_.Count(L"Incorrect size ("));
  EXPECT_EQ(1, log_.Count(L"- File is missing"));
  EXPECT_EQ(5, log_.Count(L"): File available by http."));
  EXPECT_TRUE(log_.Has(L"\tAdding integrity repot: " + String(Url("/repo/sorvo_2.5_client").c_str())));
  EXPECT_TRUE(log_.Has(L"\tIntegrity check complete for target client"));
  EXPECT_EQ(0, log_.Count(L"ERROR:"));
  EXPECT_FALSE(Events("integrity_request").empty());
  EXPECT_FALSE(Events("integrity_finished").empty());
}

// The limit is strict: exactly half is still repaired. With 50 bytes intact and 50 missing the
// file is fetched, while 51 missing of 101 is more than half and resets the version. The last row,
// 50 of 101, lies just below the limit.
TEST_F(ActionIntegrityTest, MoreThanHalfOfThePartToFetchSkipsTheRepairAndResetsTheVersion) {
  struct Case {
    std::size_t valid;
    std::size_t missing;
    bool skipped;
  };
  const std::vector<Case> cases{{49, 51, true}, {50, 50, false}, {50, 51, true}, {51, 50, false}};
  int n = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.valid);
    // Files of earlier rows stay in the game folder, so each row gets a folder of its own;
    // otherwise a file restored before would no longer be missing.
    const std::string folder = "case" + std::to_string(n++) + "/";
    list_.clear();
    // The row before may have left the version at "unknown", and its completed check cleared the
    // option, so both are set again.
    Config()->SetPartVersion(L"client", L"2.5");
    AddOption(utils::MakeIntegrityOption(L"client"));
    log_.Clear();
    const std::string valid = MakeTestBytes(test.valid, 1);
    List(folder + "valid.dat", valid);
    PutGameFile(folder + "valid.dat", valid);
    List(folder + "missing.dat", MakeTestBytes(test.missing, 2));

    EXPECT_FALSE(RunCheck());
    const std::wstring line = L"WARNING:\tSize of integrity data to download (" + std::to_wstring(test.missing) +
                              L") is larger than half of total integrity data size (" +
                              std::to_wstring(test.valid + test.missing) + L"). Reset part version to unknown.";
    EXPECT_EQ(test.skipped, log_.Has(line));
    EXPECT_EQ(test.skipped ? L"unknown" : L"2.5", Version());
    // A skipped repair fetches nothing, so the missing file appears only in the rows that stay
    // within the limit.
    EXPECT_EQ(!test.skipped, fs::exists(Game(folder + "missing.dat")));
    EXPECT_TRUE(log_.Has(test.skipped ? L"\tIntegrity check skipped for target client"
                                      : L"\tIntegrity check complete for target client"));
    ExpectComplete(page_.Take());
  }
}

TEST_F(ActionIntegrityTest, AFileTheServerDoesNotOfferEndsTheCheckOnlyWhenItIsDamaged) {
  const std::string kept = MakeTestBytes(4000, 1);
  // The last argument marks a file as one the server does not offer. This one is intact, so the
  // mark must have no effect.
  List("kept.dat", kept, true);
  PutGameFile("kept.dat", kept);
  List("filler.dat", big_);
  PutGameFile("filler.dat", big_);
  List("gone.dat", MakeTestBytes(10, 2), true);
  List("after.dat", MakeTestBytes(10, 3));

  EXPECT_FALSE(RunCheck());
  EXPECT_TRUE(log_.Has(L"WARNING:\tIntentionally missing files on CDN are corrupted. Reset part version to unknown."));
  EXPECT_EQ(L"unknown", Version());
  // The check stopped at the damaged file: the next one was never looked at.
  EXPECT_FALSE(log_.Has(L"File=\"after.dat"));
  // The list already says that the file is not offered, so the server is not asked about it.
  EXPECT_EQ(0, Requests(FilePath("gone.dat"), "HEAD"));
  EXPECT_TRUE(GameFile("kept.dat") == kept);
  ExpectComplete(page_.Take());
}

// Each failure runs twice. Without the latest version the action does not count as failed and
// shows no box; at the latest version it fails with one. In both runs the started option stays and
// the list is not requested.
TEST_F(ActionIntegrityTest, ServiceFailuresEndQuietlyBeforeTheLatestVersionAndWithAnErrorAfterIt) {
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    std::string answer;
  };
  const std::vector<Case> cases{
      {"no service URL", {}, ""},
      {"an error answer", {"/info"}, ""},
      // Nothing names the list: taken as usable, nothing would be checked.
      {"an empty answer", {"/empty"}, ""},
      {"no repository", {"/norepo"}, "<?xml version=\"1.0\"?><patch><target>client</target></patch>"},
  };
  server_.Answer("/info", FixtureResponse::Text("busy", 503));
  server_.Answer("/empty", FixtureResponse::Text(""));
  // The answer is taken from the fourth row by its index, so the order of the table matters here.
  server_.Answer("/norepo", FixtureResponse::Text(cases[3].answer));
  for (const Case& test : cases) {
    for (const bool latest : {false, true}) {
      SCOPED_TRACE(std::string(test.name) + (latest ? " at the latest version" : ""));
      std::vector<String> urls;
      for (const std::string& path : test.urls) urls.emplace_back(Url(path).c_str());
      Config()->Fields().patchInfoUrls = urls;
      log_.Clear();
      // Drops what the previous run left on the page, so that its box cannot count for this one.
      page_.Take();
      EXPECT_EQ(latest, RunCheck(latest));
      const Lines page = page_.Take();
      EXPECT_TRUE(HasOption(utils::MakeIntegrityStartedOption(L"client")));
      EXPECT_EQ(latest, BoxShows(page, Text(L"INTEGRITY_ERROR_INFO")));
      EXPECT_EQ(latest, PageHas(page, L"status 4 " + Text(L"INTEGRITY_STATE_CANCELED")));
      EXPECT_EQ(0, Requests(Prefix() + ".filelist.txt"));
      if (test.urls.empty()) {
        // The same message is a warning or an error depending on whether the part is at its latest
        // version.
        EXPECT_TRUE(log_.Has(std::wstring(latest ? L"ERROR:" : L"WARNING:") +
                             L"\tUpdate service's URL is not specified in configuration file"));
      }
    }
  }
}

TEST_F(ActionIntegrityTest, AFailingFirstServiceIsOnlyLoggedWhenTheSecondAnswers) {
  // Request ids follow the order of the URLs: the first service gets id 1 and fails, the second
  // gets id 2. One usable answer is enough to go on to the list.
  Config()->Fields().patchInfoUrls = {String(Url("/down").c_str()), String(Url("/info").c_str())};
  List("a.dat", big_);
  PutGameFile("a.dat", big_);
  EXPECT_FALSE(RunCheck());
  EXPECT_TRUE(log_.Has(L"ERROR:\thttp request(id = 1): FAIL"));
  EXPECT_FALSE(log_.Has(L"http request(id = 2): FAIL"));
  EXPECT_EQ(1, Requests(Prefix() + ".filelist.txt"));
  ExpectComplete(page_.Take());
}

TEST_F(ActionIntegrityTest, AConfigurationThatCannotBeSavedEndsTheActionFailedAtItsStart) {
  const fs::path config = String(utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath()).ToUtf8();
  // A folder with something in it stands where the configuration file belongs, so saving cannot
  // put a file there.
  fs::create_directories(config / "in the way");
  ServeList();
  ActionIntegrity action(L"client", &cancel_);
  // A single step must be enough to end the action, which is why it is driven by hand here.
  action.Step();
  EXPECT_TRUE(action.IsDone());
  EXPECT_TRUE(action.IsFailed());
  // The options are as before the start.
  EXPECT_TRUE(HasOption(utils::MakeIntegrityOption(L"client")));
  EXPECT_FALSE(HasOption(utils::MakeIntegrityStartedOption(L"client")));
  const Lines page = page_.Take();
  EXPECT_TRUE(PageHas(page, L"status 4 " + Text(L"INTEGRITY_STATE_CANCELED")));
  // The box must name a path; the markup around it is what is searched for, as the text itself
  // depends on the language.
  EXPECT_TRUE(std::any_of(page.begin(), page.end(), [](const std::wstring& line) {
    return line.find(L"<span class=\"ui-dialog-path\">") != std::wstring::npos;
  }));
  // The configuration is saved before the first request, so a start that cannot be recorded causes
  // no traffic.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ActionIntegrityTest, TooLittleRoomOnTheDiskFailsWithTheAmountNeeded) {
  List("a.dat", big_);
  PutGameFile("a.dat", big_);
  List("b.dat", MakeTestBytes(2000, 1));
  // One byte less than the 2000 of the missing file. The intact file's 300000 bytes do not count
  // towards the room needed.
  SetFreeSpaceQueryForTesting([](const String&) { return std::optional<std::uint64_t>(1999); });
  EXPECT_TRUE(RunCheck());
  const Lines page = page_.Take();
  EXPECT_TRUE(PageHas(page, L"status 4 " + Text(L"INTEGRITY_STATE_CANCELED")));
  const String drive = utils::GetPathDriveRoot(String(Updates().c_str()));
  EXPECT_TRUE(BoxShows(page, FormatDiskFullText(drive, 2000)));
  // 2000 / 1024 is 1.953, shown with two decimals.
  EXPECT_NE(std::wstring::npos, FormatDiskFullText(drive, 2000).find(L"1.95"));
  EXPECT_TRUE(log_.Has(L"ERROR:	Not enough space on disk \"" + drive + L"\"."));
  EXPECT_FALSE(fs::exists(Game("b.dat")));

  // Exactly enough is enough.
  SetFreeSpaceQueryForTesting([](const String&) { return std::optional<std::uint64_t>(2000); });
  EXPECT_FALSE(RunCheck());
  EXPECT_TRUE(fs::exists(Game("b.dat")));
}

TEST_F(ActionIntegrityTest, DiskFullTextsChooseTheirUnit) {
  struct Case {
    std::uint64_t needed;
    const wchar_t* key;
    double value;
  };
  // A unit begins at its full power of 1024, and the value is rounded only when printed. One byte
  // below a gigabyte is therefore still given in megabytes, as 1024 and not as 1 GB; likewise
  // 1048575 bytes appear as 1024 KB. The last row is one byte short of one and a half gigabytes
  // and prints as 1.5.
  const std::vector<Case> cases{{1073741824, L"APP_ERROR_DISK_FULL2_GB", 1.0},
                                {1073741823, L"APP_ERROR_DISK_FULL2_MB", 1024.0},
                                {1048575, L"APP_ERROR_DISK_FULL2_KB", 1024.0},
                                {1610612735, L"APP_ERROR_DISK_FULL2_GB", 1.5}};
  for (const Case& test : cases) {
    const String first = String::Format(Text(L"APP_ERROR_DISK_FULL1").c_str(), L"/games");
    EXPECT_EQ(first + L"<BR>" + String::Format(Text(test.key).c_str(), test.value),
              FormatDiskFullText(L"/games", test.needed))
        << test.needed;
  }
}

// A 404 says that the version's data is gone, so the part is reset and the check completes. A 500
// says nothing about the file, so the check fails and the version is kept, to be tried again.
TEST_F(ActionIntegrityTest, AvailabilityAnswersDecideBetweenSkipAndFailure) {
  List("a.dat", big_);
  PutGameFile("a.dat", big_);
  const std::string data = MakeTestBytes(3000, 1);
  List("b.dat", data);

  // Not on the server: the part's version is reset.
  server_.Answer(FilePath("b.dat"), FixtureResponse::Text("", 404));
  EXPECT_FALSE(RunCheck());
  EXPECT_EQ(L"unknown", Version());
  EXPECT_TRUE(log_.Has(L"WARNING:\thttp request(id = 1): integrity information for part \"client\" version "
                       L"\"2.5\" was not found (file: b.dat). Reset part version to unknown."));
  ExpectComplete(page_.Take());

  // No answer at all: the file stays damaged, which is no success.
  Config()->SetPartVersion(L"client", L"2.5");
  server_.Answer(FilePath("b.dat"), FixtureResponse::Text("", 500));
  EXPECT_TRUE(RunCheck());
  EXPECT_TRUE(log_.Has(L". Fail to check file availability."));
  ExpectFailed(page_.Take(), L"INTEGRITY_ERROR_HTTP_DOWNLOAD");
  EXPECT_EQ(L"2.5", Version());

  // Offered to HEAD but gone for GET: also a reset.
  server_.AnswerOnce(FilePath("b.dat"), Served(data));
  server_.Answer(FilePath("b.dat"), FixtureResponse::Text("", 404));
  EXPECT_FALSE(RunCheck());
  EXPECT_EQ(L"unknown", Version());
  EXPECT_FALSE(fs::exists(Game("b.dat")));
}

TEST_F(ActionIntegrityTest, ADownloadThatIsNotTheListedFileFailsAndIsRemoved) {
  List("a.dat", big_);
  PutGameFile("a.dat", big_);
  const std::string data = MakeTestBytes(3000, 1);
  List("b.dat", data);
  // The same length as the listed file, so nothing but the checksum can tell that it is the wrong
  // one.
  server_.Answer(FilePath("b.dat"), Served(MakeTestBytes(3000, 2)));
  EXPECT_TRUE(RunCheck());
  EXPECT_TRUE(log_.Has(L"invalid file checksum: name=\"b.dat\""));
  ExpectFailed(page_.Take(), L"INTEGRITY_ERROR_HTTP_DOWNLOAD");
  EXPECT_FALSE(fs::exists(Game("b.dat")));
  // The rejected download must not stay behind here either, as later runs look for earlier
  // downloads in this folder.
  EXPECT_TRUE(fs::is_empty(Updates()));
}

TEST_F(ActionIntegrityTest, DownloadsOfEarlierRunsAreVerifiedTakenOverOrResumed) {
  List("a.dat", big_);
  PutGameFile("a.dat", big_);
  const std::string taken = MakeTestBytes(4000, 1);
  const std::string wrong = MakeTestBytes(4000, 2);
  const std::string resumed = MakeTestBytes(6000, 3);
  const std::string plain = MakeTestBytes(5000, 4);
  List("sub/taken.dat", taken);
  List("sub/wrong.dat", wrong);
  List("resumed.dat", resumed);
  List("plain.dat", plain);
  // Damaged in place, complete in the update folder: the check deletes the
  // damaged copy, the HTTP pass finds the download.
  PutGameFile("sub/taken.dat", "x");
  PutGameFile("sub/wrong.dat", "x");
  // The update folder is flat: a download is named by the hash of its folder followed by its file
  // name, which lets equal names from different folders lie side by side. Files at the top of the
  // game folder get eight zeros.
  const String hash = FormatFolderHash(L"sub");
  WriteBytes(UpdateFile(hash.ToUtf8() + "taken.dat"), taken);
  // The right size with other bytes: it must be recognised by its checksum and fetched anew.
  WriteBytes(UpdateFile(hash.ToUtf8() + "wrong.dat"), MakeTestBytes(4000, 9));
  // Missing in place, half there in the update folder.
  WriteBytes(UpdateFile("00000000resumed.dat"), resumed.substr(0, 2500));
  // Left under its plain name by an older launcher.
  WriteBytes(UpdateFile("plain.dat"), plain);

  EXPECT_FALSE(RunCheck());
  for (const auto& [path, data] : std::vector<std::pair<std::string, std::string>>{
           {"sub/taken.dat", taken}, {"sub/wrong.dat", wrong}, {"resumed.dat", resumed}, {"plain.dat", plain}})
    EXPECT_TRUE(GameFile(path) == data) << path;
  // The file that was complete is taken over without asking the server, while the one with wrong
  // bytes is requested once.
  EXPECT_EQ(0, Requests(FilePath("sub/taken.dat")));
  EXPECT_EQ(1, Requests(FilePath("sub/wrong.dat")));
  EXPECT_EQ(0, Requests(FilePath("plain.dat"), "HEAD"));
  for (const testing::FixtureRequest& request : server_.Requests()) {
    if (request.Path() == FilePath("resumed.dat") && request.method == "GET") {
      // 2500 of the 6000 bytes were there, so only the part from offset 2500 on is asked for. The
      // comparison of the finished file above shows that both parts were joined correctly.
      EXPECT_EQ("bytes=2500-", request.Header("Range"));
    }
  }
  EXPECT_TRUE(log_.Has(L"found downloaded file by previous version of launcher"));
  EXPECT_TRUE(log_.Has(L"- Moving valid update file from "));
  EXPECT_TRUE(fs::is_empty(Updates()));
}

TEST_F(ActionIntegrityTest, ListNamesNeverReachOutsideTheGameFolder) {
  testing::TempFolder outside;
  const std::string secret = "not the game's";
  WriteBytes((outside.path() / "victim.txt").string(), secret);
  fs::create_directories(outside.path() / "dir");
  WriteBytes((outside.path() / "dir" / "x.dat").string(), secret);

  List("a.dat", big_);
  PutGameFile("a.dat", big_);
  // Four ways out of the folder: climbing up, an absolute path, climbing after a step down, and a
  // drive letter. Each gives one warning, which makes the four counted below, and the rest of the
  // list is still used.
  for (const char* unsafe : {"../victim.txt", "/etc/victim.txt", "sub/../../victim.txt", "c:\\victim.txt"})
    list_ += testing::ListLine(unsafe, "0123456789");
  // A link in a listed file's place is replaced, never followed.
  const std::string linked = MakeTestBytes(100, 1);
  List("link.dat", linked);
  // Writing through the link would overwrite the victim outside, so the link itself has to be
  // removed before the listed file takes its name.
  fs::create_symlink(outside.path() / "victim.txt", Game("link.dat"));
  EXPECT_FALSE(RunCheck());
  EXPECT_TRUE(ReadBytes((outside.path() / "victim.txt").string()) == secret);
  EXPECT_FALSE(fs::is_symlink(Game("link.dat")));
  EXPECT_TRUE(GameFile("link.dat") == linked);
  EXPECT_EQ(4, log_.Count(L"WARNING:\tUnusable file name in integrity list: "));

  // A linked folder on the way fails the check; nothing behind it changes.
  list_.clear();
  List("a.dat", big_);
  List("dir/x.dat", MakeTestBytes(50, 2));
  // Through this link dir/x.dat appears to exist with the wrong content. Repairing it would delete
  // or overwrite the file outside, so the check has to fail instead.
  fs::create_symlink(outside.path() / "dir", Game("dir"));
  EXPECT_TRUE(RunCheck());
  ExpectFailed(page_.Take(), L"INTEGRITY_ERROR_CHECK");
  EXPECT_TRUE(ReadBytes((outside.path() / "dir" / "x.dat").string()) == secret);
}

TEST_F(ActionIntegrityTest, BinaryDiffsLeftBesideAListedFileAreCleared) {
  List("bin/a.dat", big_);
  PutGameFile("bin/a.dat", big_);
  // A diff belongs to a listed file when its name starts with the file's name and ends in one of
  // the diff endings; what lies between does not matter, so "a.datX.bdiff" goes too. The other
  // three stay because they start with another name or end in ".txt".
  for (const char* name : {"a.dat.1.rdiff", "a.dat.xdiff512", "a.datX.bdiff", "bin.dat.xdiff", "a.dat.rdiff.txt",
                           "b.dat.rdiff"})
    PutGameFile(std::string("bin/") + name, "diff");
  EXPECT_FALSE(RunCheck());
  for (const char* gone : {"a.dat.1.rdiff", "a.dat.xdiff512", "a.datX.bdiff"})
    EXPECT_FALSE(fs::exists(Game(std::string("bin/") + gone))) << gone;
  for (const char* kept : {"bin.dat.xdiff", "a.dat.rdiff.txt", "b.dat.rdiff"})
    EXPECT_TRUE(fs::exists(Game(std::string("bin/") + kept))) << kept;
  // Logged once for the listed file, not once for each of its three diffs.
  EXPECT_EQ(1, log_.Count(L" - Clearing bin-diffs (*rdiff,*bdiff,*xdiff,*xdiff512,*kelfc)"));
}

TEST_F(ActionIntegrityTest, TheCancelFlagStopsAChecksumBetweenBlocks) {
  const std::string large = MakeTestBytes(5 << 20, 1);
  // Read ahead in parts on several threads while the first is checked.
  const std::string larger = MakeTestBytes(20 << 20, 2);
  List("large.dat", large);
  List("larger.dat", larger);
  PutGameFile("large.dat", large);
  PutGameFile("larger.dat", larger);
  ServeList();
  ActionIntegrity action(L"client", &cancel_);
  // Set before the first step: the states before the check run on regardless, and the flag takes
  // effect once checksums are computed.
  cancel_.Store(1);
  // Steps return while an answer from the server is pending, so the loop pauses between them. The
  // upper bound ends the test if the state is never reached.
  for (int i = 0; i < 100000 && action.GetState() != ActionIntegrity::CHECK && !action.IsDone(); ++i) {
    action.Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(ActionIntegrity::CHECK, action.GetState());
  action.Step();
  // A cancelled checksum leaves the action where it was. Were the unfinished value compared with
  // the list, the intact file would be taken for damaged and removed, which the lines below rule
  // out.
  EXPECT_EQ(ActionIntegrity::CHECK, action.GetState());
  EXPECT_FALSE(action.IsDone());
  EXPECT_TRUE(GameFile("large.dat") == large);
  EXPECT_TRUE(GameFile("larger.dat") == larger);
  EXPECT_FALSE(log_.Has(L"Incorrect crc"));
}

TEST_F(ActionIntegrityTest, AtMostSixtyRequestsAreInFlight) {
  List("base.dat", big_);
  PutGameFile("base.dat", big_);
  std::vector<std::string> data;
  // One more file than may be asked for at once. Their 6100 bytes are small beside base.dat, so
  // the repair is not skipped.
  for (int i = 0; i < 61; ++i) {
    data.push_back(MakeTestBytes(100, static_cast<std::uint32_t>(i + 1)));
    List("many/f" + std::to_string(i), data.back());
  }
  ServeList();
  ActionIntegrity action(L"client", &cancel_);
  for (int i = 0; i < 100000 && action.GetState() != ActionIntegrity::PTP_INIT && !action.IsDone(); ++i) {
    action.Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(ActionIntegrity::PTP_INIT, action.GetState());
  action.Step();
  // One step sends requests up to the limit; the last file waits until the run goes on and one of
  // them is finished.
  EXPECT_EQ(60, log_.Count(L"\tCheck file by http head request(id = "));
  Run(action);
  EXPECT_FALSE(action.IsFailed());
  EXPECT_EQ(61, log_.Count(L"\tCheck file by http head request(id = "));
  for (int i = 0; i < 61; ++i) EXPECT_TRUE(GameFile("many/f" + std::to_string(i)) == data[i]) << i;
}

// A list without end fails its request once it passes 16 MiB, and the check
// ends as for any list that could not be read; the process grows by far
// less than the list.
TEST_F(ActionIntegrityTest, AnEndlessListFailsItsRequestWithinBoundedMemory) {
  testing::FloodHttpServer flood(std::uint64_t{64} << 20, std::nullopt);
  server_.Answer("/info", FixtureResponse::Text("<?xml version=\"1.0\"?><patch><target>client</target>"
                                                "<reference_repository>" +
                                                flood.Url("/repo/") + "</reference_repository></patch>"));
  // Created after the server is set up, so that its cost is not counted, and checked for a
  // successful reset because an older, higher peak would hide the growth.
  const testing::PeakMemoryGrowth growth;
  ASSERT_TRUE(growth.IsReset());
  EXPECT_TRUE(RunCheck());
  EXPECT_LT(growth.Bytes(), 200u << 20);
  // Passing the limit is final: the list is not requested a second time.
  EXPECT_EQ(flood.Requests(), 1);
  EXPECT_TRUE(log_.Has(L"ERROR:\thttp request(id = 1): body exceeds 16777216 bytes"));
  EXPECT_TRUE(log_.Has(L"ERROR:\thttp request(id = 1): FAIL"));
  ExpectFailed(page_.Take(), L"INTEGRITY_ERROR_INFO");
}

TEST_F(ActionIntegrityTest, ListLinesBecomeRecordsOnceEach) {
  const std::string a = MakeTestBytes(200000, 1);
  const std::string spaced = MakeTestBytes(3000, 2);
  PutGameFile("Res/A.dds", a);
  // Both spellings are put on disk, so the file is found whichever of them the record keeps, also
  // where case matters in file names.
  PutGameFile("res/a.dds", a);
  PutGameFile(" lead name.dat", spaced);
  list_ = testing::ListLine("Res/A.dds", a);
  // The same file again with a backslash, another case and a line end of two characters; the equal
  // size and checksum make it a harmless repetition.
  list_ += "res\\a.dds\t" + std::to_string(a.size()) + "\t" + testing::Adler32Hex(a) + "\r\n";
  list_ += "two fields\n\n";
  // The same name with another checksum. The first record stands, as the file on disk still counts
  // as correct.
  list_ += testing::ListLine("Res/A.dds", "other");
  // The leading blank is part of the name and must survive the reading of the line.
  list_ += testing::ListLine(" lead name.dat", spaced);
  EXPECT_FALSE(RunCheck());
  // crc1 is the checksum of the later line and crc2 that of the record kept. Both are Adler-32
  // values started at 1.
  EXPECT_TRUE(log_.Has(L"ERROR:\tFound duplicate: file=\"A.dds\", crc1=" +
                       std::to_wstring(utils::Adler32(1, "other", 5)) + L", crc2=" +
                       std::to_wstring(utils::Adler32(1, a.data(), a.size()))));
  EXPECT_FALSE(log_.Has(L"Incorrect"));
  EXPECT_FALSE(log_.Has(L"File is missing"));
  EXPECT_TRUE(GameFile(" lead name.dat") == spaced);
  ExpectComplete(page_.Take());
}

TEST_F(ActionIntegrityTest, AHostileLineIsSkippedAndTheCheckGoesOn) {
  const std::string a = MakeTestBytes(200000, 1);
  const std::string damaged = MakeTestBytes(2000, 2);
  PutGameFile("a.dat", a);
  PutGameFile("b.dat", MakeTestBytes(damaged.size(), 3));
  // Blanks that a backtracking pattern would try every split of.
  List("a.dat", a);
  list_ += std::string(100000, ' ') + "x\n";
  // This one does have three fields, but the name and the checksum are nothing but blanks.
  list_ += std::string(50000, ' ') + "\t1\t" + std::string(50000, ' ') + "\n";
  // Listed after the hostile lines, so its repair shows that reading went on past them.
  List("b.dat", damaged);
  EXPECT_FALSE(RunCheck());
  EXPECT_TRUE(GameFile("b.dat") == damaged);
  EXPECT_EQ(0, log_.Count(L"ERROR:"));
  ExpectComplete(page_.Take());
}

}  // namespace
}  // namespace zm
