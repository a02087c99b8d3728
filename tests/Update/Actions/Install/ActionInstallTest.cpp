/*
 * Drives ActionInstall step by step against a fake diff library and checks the files, progress,
 * page notices, log and statistics it leaves behind. A test lays out a game folder and one or more
 * patch folders, creates the action and either runs it to its end or stops it midway. A worker
 * does the file work and posts alerts, which Step takes and turns into notices, an integrity mark
 * or a failure. The fake library can return scripted error codes, throw, or block until it is
 * cancelled, so the tests can hold the worker at a known point.
 */
#include "Update/Actions/Install/ActionInstall.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Content/ContentTexts.h"
#include "Update/Actions/Install/InstallFixture.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/PageNotices.h"
#include "support/FakeClock.h"
#include "support/Processes/Unprivileged.h"

namespace {

using zm::String;
namespace fs = std::filesystem;

class ActionInstallTest : public zm::testing::InstallTest {
 protected:
  // The patches are added in the order given. The action is returned by pointer so that a test can
  // destroy it while its worker is still busy.
  std::unique_ptr<ActionInstall> Make(std::initializer_list<const char*> patches = {"patch1"}) {
    auto action = std::make_unique<ActionInstall>(L"client", Library());
    for (const char* patch : patches) action->AddPatch(PatchFolder(patch));
    return action;
  }
  String Localized(const wchar_t* key) { return String(zm::utils::GetConfiguredText(key)); }
  // The critical-error box of the page, empty when none was posted.
  std::wstring Box(const std::vector<std::wstring>& lines) {
    for (const std::wstring& line : lines) {
      if (line.compare(0, 4, L"box ") == 0) return line;
    }
    return std::wstring();
  }
  // A diff whose name carries the checksum of what it decodes to (the fake
  // library decodes a diff to its own bytes).
  std::string Diff(const std::string& patch, const std::string& folder, const std::string& target,
                   const std::string& bytes, const std::string& extension) {
    const std::string name = target + "." + zm::testing::AdlerHex(bytes) + "." + extension;
    Write(Patch(patch) / folder / name, bytes);
    return name;
  }
};

TEST_F(ActionInstallTest, AnEmptyInstallListEndsDoneAndSaysSoToTheStatistics) {
  ActionInstall action(L"client", Library());
  ASSERT_TRUE(RunToEnd(action));
  EXPECT_FALSE(action.IsFailed());
  // The diff library object is released exactly once even though there was nothing to decode.
  EXPECT_EQ(released_, 1);
  EXPECT_EQ(statistics_.Calls(), (std::vector<std::string>{"started", "finished 0"}));
  EXPECT_TRUE(Remaining(action).empty());
  // With no units of work there is nothing to divide by, and the figure stays at 0 even though the
  // action is done.
  EXPECT_EQ(action.GetProgress(), 0.0);
  const std::vector<std::wstring> page = page_.Take();
  const String status = String::Format(L"%s %s", String(zm::utils::GetUpdateTargetPartText(L"client")),
                                       Localized(L"UPDATE_TARGET_STATE_INSTALL_INIT"));
  EXPECT_EQ(page.front(), Button(PROGRESS_BUTTON_CANCEL));
  EXPECT_TRUE(Has(page, L"status 2 " + status));
  EXPECT_TRUE(Has(page, LaunchEnabled(false)));
  EXPECT_FALSE(HasPrefix(page, L"box "));
}

TEST_F(ActionInstallTest, WholeFilesFoldersAndVerifiedDiffsReachTheGameFolder) {
  Write(Game("data.pak"), "old data");
  Write(Game("old.dat"), "stale");
  Write(Game("oldfolder/inner/file"), "stale");
  Write(Patch() / "bin" / "new.dat", "new file");
  Write(Patch() / "readme.txt", "replaced");
  Write(Game("readme.txt"), "original");
  const std::string diff = Diff("patch1", "", "data.pak", "new data", "xdiff");
  // The game folder has no bin/tool.exe, so this diff is decoded without an old file and must
  // create both the folder and the file.
  const std::string nested = Diff("patch1", "bin", "tool.exe", "new tool", "rdiff");
  Write(Patch() / "_service" / "notes.txt", "goes to the game");
  // An entry for a file that does not exist is not an error: missing.dat neither fails the
  // installation nor marks the part. The entries can name folders, which are removed with their
  // content.
  ServiceFile("patch1", {"old.dat", "oldfolder", "missing.dat"});
  Write(Patch() / ".unpack", "");
  Write(Patch() / "left.killme", "");

  auto action = Make();
  ASSERT_TRUE(RunToEnd(*action));
  EXPECT_FALSE(action->IsFailed());
  EXPECT_EQ(GameBytes("bin/new.dat"), "new file");
  EXPECT_EQ(GameBytes("readme.txt"), "replaced");
  EXPECT_EQ(GameBytes("data.pak"), "new data");
  EXPECT_EQ(GameBytes("bin/tool.exe"), "new tool");
  EXPECT_EQ(GameBytes("_service/notes.txt"), "goes to the game");
  EXPECT_FALSE(fs::exists(Game("_service/service.xml")));
  EXPECT_FALSE(fs::exists(Game("old.dat")));
  EXPECT_FALSE(fs::exists(Game("oldfolder")));
  // The markers stay in the patch folder; applied diffs and the service file go.
  EXPECT_TRUE(fs::exists(Patch() / ".unpack"));
  EXPECT_TRUE(fs::exists(Patch() / "left.killme"));
  EXPECT_FALSE(fs::exists(Game(".unpack")));
  EXPECT_FALSE(fs::exists(Patch() / diff));
  EXPECT_FALSE(fs::exists(Patch() / "_service" / "service.xml"));
  EXPECT_TRUE(fs::is_empty(folder_ / "UpdatesData" / "temp"));
  // Decoded against the game's file into a temporary output.
  const std::vector<std::wstring> decodes = diffs_.Decodes();
  // The second decode is that of data.pak, so the diff in the bin subfolder is applied before the
  // one at the top. A recorded decode has its fields separated by "|", starting with the path of
  // the old file.
  ASSERT_EQ(decodes.size(), 2u);
  const std::wstring temp = String((folder_ / "UpdatesData" / "temp" / "data.pak.").c_str());
  EXPECT_EQ(decodes[1].substr(0, decodes[1].find(L'|')), GamePath("data.pak"));
  EXPECT_NE(decodes[1].find(L"|" + temp), std::wstring::npos);
  EXPECT_FALSE(IntegrityMarked());
  EXPECT_EQ(statistics_.Count("finished 1"), 1);
  EXPECT_EQ(statistics_.Count("begin install"), 2);
  EXPECT_EQ(statistics_.Count("end install"), 2);
  EXPECT_TRUE(log_.Has(L"Make cleaning, service file path: "));
  EXPECT_TRUE(log_.Has(L"Cleaning finished"));
  EXPECT_TRUE(log_.Has(L"apply bin-diffs. succeed"));
  EXPECT_DOUBLE_EQ(action->GetProgress(), 1.0);
}

// For each kind of diff, an output that does not match the checksum in the name is thrown away.
// The installation still succeeds, but the old file stays, the diff is deleted and the part is
// marked for an integrity check.
TEST_F(ActionInstallTest, AnOutputThatDoesNotMatchItsChecksumNeverReplacesTheGameFile) {
  struct Case {
    const char* name;   // the diff's file name
    const char* bytes;  // what it decodes to
  };
  const std::string good = zm::testing::AdlerHex("expected");
  const Case cases[] = {
      {"a.exe.00000001.xdiff", "anything"},
      {"a.exe..xdiff", "anything"},  // an empty checksum reads as 0, which never matches
      {"a.exe.00000001.rdiff", "anything"},
      {"a.exe.00000001.xdiff512", "anything"},
      {"a.exe.00000001.kelfc", "anything"},
      {"a.exe.00000001.bdiff", "anything"},
      {"a.exe.00000000.xdiff", ""},  // the Adler-32 of nothing is 1, never 0
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Clears the mark of the previous row; without this the integrity check at the end of the loop
    // could pass on old state.
    Reset();
    fs::remove_all(Patch());
    Write(Game("a.exe"), "old");
    Write(Patch() / test.name, test.bytes);
    auto action = Make();
    ASSERT_TRUE(RunToEnd(*action));
    EXPECT_FALSE(action->IsFailed());
    EXPECT_EQ(GameBytes("a.exe"), "old");
    EXPECT_FALSE(fs::exists(Patch() / test.name));
    EXPECT_TRUE(fs::is_empty(folder_ / "UpdatesData" / "temp"));
    EXPECT_TRUE(IntegrityMarked());
    EXPECT_TRUE(log_.Has(L"apply bin-diffs. what: invalid file check sum."));
  }
}

TEST_F(ActionInstallTest, MalformedDiffNamesStayAndMarkThePart) {
  // XYZ is not hexadecimal, 123456789 has one digit more than a 32-bit value can fill, and the
  // bare rdiff has no target or checksum at all.
  for (const char* name : {"readme.1A2B.xdiff", "a.exe.XYZ.xdiff", "a.exe.123456789.xdiff", "rdiff"}) {
    SCOPED_TRACE(name);
    Reset();
    fs::remove_all(Patch());
    Write(Patch() / name, "bytes");
    auto action = Make();
    ASSERT_TRUE(RunToEnd(*action));
    EXPECT_FALSE(action->IsFailed());
    // Unlike a checksum mismatch, which deletes the diff, a malformed name leaves the file where
    // it is, and the decoder is not called for it.
    EXPECT_TRUE(fs::exists(Patch() / name));
    EXPECT_TRUE(IntegrityMarked());
    EXPECT_TRUE(diffs_.Decodes().empty());
    EXPECT_TRUE(log_.Has(L"apply bin-diffs. what: invalid file name format."));
  }
}

TEST_F(ActionInstallTest, AWholeFileSupersedesOnlyTheDiffsOfItsOwnName) {
  Write(Game("lib.dll"), "old lib");
  Write(Patch() / "lib.dll", "whole lib");
  Write(Patch() / "lib.dll.0000ABCD.rdiff", "never decoded");
  Write(Game("bin/lib2.dll"), "old lib2");
  // The name lib is the beginning of lib2.dll, so a comparison by prefix alone would delete the
  // diff below. Only a diff with the complete target name in front of its checksum is superseded
  // by a whole file.
  Write(Patch() / "bin" / "lib", "unrelated whole file");
  const std::string other = Diff("patch1", "bin", "lib2.dll", "new lib2", "rdiff");
  auto action = Make();
  ASSERT_TRUE(RunToEnd(*action));
  EXPECT_FALSE(action->IsFailed());
  EXPECT_EQ(GameBytes("lib.dll"), "whole lib");
  EXPECT_EQ(GameBytes("bin/lib"), "unrelated whole file");
  EXPECT_EQ(GameBytes("bin/lib2.dll"), "new lib2");
  EXPECT_FALSE(fs::exists(Patch() / "lib.dll.0000ABCD.rdiff"));
  EXPECT_TRUE(log_.Has(L"apply bin-diffs. delete file: name=\"" + String(Patch().c_str()) + L"/lib.dll.0000ABCD.rdiff\""));
  EXPECT_EQ(diffs_.Decodes().size(), 1u);
  EXPECT_FALSE(IntegrityMarked());
  // The superseded diff was not decoded, yet its units must count as done, or the figure would
  // stop short of 1.
  EXPECT_DOUBLE_EQ(action->GetProgress(), 1.0);
}

// An error code leads to one of three results: up to five attempts and then a failure, up to five
// attempts and then a skipped file, or an immediate decision after one attempt. A failure shows a
// box and leaves the part unmarked. A skipped file shows no box, marks the part and removes the
// diff.
TEST_F(ActionInstallTest, FailedDecodesAreRetriedSkippedOrEndTheInstallation) {
  struct Case {
    const char* name;
    const char* extension;
    bool targetExists;
    int code;
    int attempts;
    bool failed;
    const wchar_t* failureKey;  // the failure text's key; null when the file is skipped
    const wchar_t* detail;      // the alert's text
  };
  // The same code can end differently: 120 is retried and fails the installation when the target
  // exists, but skips the file after one attempt when it does not.
  const Case cases[] = {
      {"file error on an existing target", "xdiff", true, 120, 5, true, L"UPDATE_ERROR_INSTALL_PATCH",
       L"fake error 120"},
      {"file error on a missing target", "xdiff", false, 120, 1, false, nullptr, L"fake error 120"},
      {"a full copy that cannot be renamed", "kelfc", true, 509, 5, false, nullptr,
       L"IO error - failed kelfc file rename"},
      {"a full disk", "rdiff", true, 512, 1, true, L"APP_ERROR_DISK_FULL1", L"fake error 512"},
      {"a corrupt diff", "rdiff", true, 506, 1, false, nullptr, L"fake error 506"},
      {"an IO error", "rdiff", true, 100, 5, true, L"UPDATE_ERROR_INSTALL_PATCH", L"IO error"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Reset();
    fs::remove_all(Patch());
    fs::remove(Game("a.exe"));
    page_.Take();
    // Created anew for each row, so the time slept starts at zero. The pauses are recorded by the
    // fake clock and not spent, which keeps the retried rows fast.
    zm::testing::FakeClock clock;
    if (test.targetExists) Write(Game("a.exe"), "old");
    // The name carries the right checksum for the content, so a failure can come from the scripted
    // code and not from the verification.
    const std::string name = "a.exe." + zm::testing::AdlerHex("new") + "." + test.extension;
    Write(Patch() / name, "new");
    // One code for each possible attempt. If a sixth attempt were made, the count of decodes below
    // would show it.
    diffs_.Script({test.code, test.code, test.code, test.code, test.code});
    // The list of decodes goes on growing from row to row, so the attempts of this row are the
    // difference.
    const std::size_t before = diffs_.Decodes().size();
    auto action = Make();
    ASSERT_TRUE(RunToEnd(*action));
    // A row that stops after one attempt leaves four codes unused, and they must not reach the
    // decodes of the next row.
    diffs_.Script({});
    EXPECT_EQ(static_cast<int>(diffs_.Decodes().size() - before), test.attempts);
    // Five failed attempts with a pause of 1000 ms each make 5000 ms; a row with a single attempt
    // does not sleep at all.
    EXPECT_EQ(clock.SleptMs(), test.attempts == 5 ? 5000u : 0u);
    if (test.attempts == 5) {
      EXPECT_TRUE(log_.Has(L"... retrying in 1 sec (retry 5 of 5)"));
    }
    EXPECT_EQ(action->IsFailed(), test.failed);
    EXPECT_TRUE(log_.Has(String(L"msg: ") + test.detail) || log_.Has(String(L"what: ") + test.detail));
    if (test.targetExists) {
      EXPECT_EQ(GameBytes("a.exe"), "old");
    }
    EXPECT_TRUE(fs::is_empty(folder_ / "UpdatesData" / "temp"));
    const std::wstring box = Box(page_.Take());
    if (test.failureKey) {
      String expected = Localized(test.failureKey);
      // The text for a full disk has a placeholder, which is filled with the root of the drive
      // that holds the patch folder.
      if (test.code == 512) {
        expected = String::Format(expected.c_str(), zm::utils::GetPathDriveRoot(
                                                         zm::utils::LauncherPaths::Instance().GetPaths().GetPatchPath()));
      }
      EXPECT_NE(box.find(expected), std::wstring::npos) << String(box).ToUtf8();
      EXPECT_FALSE(IntegrityMarked());
    } else {
      EXPECT_TRUE(box.empty());
      EXPECT_TRUE(IntegrityMarked());
      EXPECT_FALSE(fs::exists(Patch() / name));
    }
    log_.Clear();
  }
}

// An exception from the decoder is treated like a corrupt diff: no second attempt, the old file
// stays, the diff is deleted and the part is marked. The text of the exception must reach the log.
TEST_F(ActionInstallTest, ADecodeThatThrowsIsASkippedFileNotASuccess) {
  Write(Game("a.exe"), "old");
  const std::string name = Diff("patch1", "", "a.exe", "new", "xdiff");
  diffs_.ThrowNext("decoder blew up");
  auto action = Make();
  ASSERT_TRUE(RunToEnd(*action));
  EXPECT_FALSE(action->IsFailed());
  EXPECT_EQ(GameBytes("a.exe"), "old");
  EXPECT_EQ(diffs_.Decodes().size(), 1u);
  EXPECT_TRUE(IntegrityMarked());
  EXPECT_FALSE(fs::exists(Patch() / name));
  EXPECT_TRUE(log_.Has(L"apply bin-diffs. what: decoder blew up."));
}

TEST_F(ActionInstallTest, AScanThatFailsStopsTheInstallation) {
  Write(Patch() / "a.txt", "new");
  Write(Patch() / "locked" / "b.txt", "new");
  // The test needs an unprivileged user, because root can read a folder whatever its mode and the
  // scan would then succeed.
  zm::testing::RunUnprivileged(folder_.path(), [this] {
    ::chmod((Patch() / "locked").c_str(), 0);
    auto action = Make();
    ASSERT_TRUE(RunToEnd(*action));
    EXPECT_TRUE(action->IsFailed());
    // The file a.txt could be read without trouble, but nothing may be copied before the whole
    // patch has been scanned.
    EXPECT_FALSE(fs::exists(Game("a.txt")));
    EXPECT_EQ(statistics_.Count("finished 1") + statistics_.Count("finished 0"), 0);
    EXPECT_NE(Box(page_.Take()).find(Localized(L"UPDATE_ERROR_INSTALL_PATCH")), std::wstring::npos);
    ::chmod((Patch() / "locked").c_str(), 0755);
  });
}

TEST_F(ActionInstallTest, DeletingTheActionCancelsARunningDecodeAndWaitsForTheWorker) {
  Write(Game("a.exe"), "old");
  Diff("patch1", "", "a.exe", "new", "xdiff");
  // The decoder reports 50 percent and then waits, so it can return only if the action's
  // destructor cancels it.
  diffs_.BlockUntilCancelled(50);
  auto action = Make();
  // A single step is enough to start the worker; from here on it runs beside the test, which
  // therefore waits until the decode is known to be blocked.
  action->Step();
  ASSERT_TRUE(diffs_.WaitForBlockedDecode());
  // The patch folder itself is no work: only the decode slot counts, 60 of
  // 100 at half way, of the diff's 200 units out of 201.
  EXPECT_NEAR(action->GetProgress(), 60.0 / 201.0, 1e-6);
  // The destructor has to cancel first and then wait for the worker. Waiting without the cancel
  // would block forever on this decoder, and not waiting would let the worker go on using a
  // destroyed action.
  action.reset();
  EXPECT_TRUE(diffs_.WasCancelled());
  EXPECT_EQ(released_, 1);
  EXPECT_EQ(GameBytes("a.exe"), "old");
  // An interrupted decode must also clean up its temporary output.
  EXPECT_TRUE(fs::is_empty(folder_ / "UpdatesData" / "temp"));
}

TEST_F(ActionInstallTest, TheStatusShowsTheFigureAtMostOnceASecond) {
  // With a fake clock, time stands still between the steps, so the one-second limit does not
  // depend on how fast the test runs.
  zm::testing::FakeClock clock(5000);
  Write(Game("a.exe"), "old");
  Diff("patch1", "", "a.exe", "new", "xdiff");
  diffs_.BlockUntilCancelled(50);
  auto action = Make();
  action->Step();
  ASSERT_TRUE(diffs_.WaitForBlockedDecode());
  action->Step();  // takes what the worker posted so far
  page_.Take();
  action->Step();
  EXPECT_TRUE(page_.Take().empty());  // less than a second since the first status
  clock.Advance(1000);
  action->Step();
  const String part(zm::utils::GetUpdateTargetPartText(L"client"));
  // The blocked decode stands at 60 of 201 units, which is 29.85 percent; the page shows the whole
  // part, 29.
  EXPECT_EQ(page_.Take(), (std::vector<std::wstring>{
                              L"progress 29 |",
                              L"status 2 " + String::Format(L"%s %s", part,
                                                            Localized(L"UPDATE_TARGET_STATE_INSTALL_PROGRESS")),
                          }));
  // No time has passed since the status just shown, so this step must be silent again.
  action->Step();
  EXPECT_TRUE(page_.Take().empty());
  action.reset();
}

TEST_F(ActionInstallTest, AFailureEndsTheActionWhileTheWorkerGoesOn) {
  // A folder under the name of the configuration file makes each attempt to save it fail.
  fs::create_directory(Game("SorvoLauncher.cfg"));  // the mark cannot be saved
  // The malformed name gives an alert that would normally just mark the part. As the mark cannot
  // be saved, it turns into a failure of the whole action.
  Write(Patch("patch1") / "bad.name.xdiff", "malformed");
  Write(Game("a.exe"), "old");
  Diff("patch2", "", "a.exe", "new", "xdiff");
  diffs_.BlockUntilCancelled(0);
  // The second patch keeps the worker blocked in a decode while the action handles the alert from
  // the first one.
  auto action = Make({"patch1", "patch2"});
  action->Step();
  ASSERT_TRUE(diffs_.WaitForBlockedDecode());
  // The worker may have posted its alerts before or after the first step looked for them, so a
  // second step is taken only if the failure has not been seen yet.
  if (!action->IsDone()) action->Step();
  EXPECT_TRUE(action->IsDone());
  EXPECT_TRUE(action->IsFailed());
  const String expected = String::Format(Localized(L"APP_ERROR_SAVE_CONFIG_FILE").c_str(),
                                         zm::utils::MakeUiPathSpan(GamePath("SorvoLauncher.cfg")));
  EXPECT_NE(Box(page_.Take()).find(expected), std::wstring::npos);
  // The skippable alert before the failure changed nothing; those behind it wait.
  EXPECT_EQ(Remaining(*action), (std::vector<std::wstring>{L"applying bin-diffs has completed",
                                                           L"applying bin-diffs has started"}));
  EXPECT_FALSE(IntegrityMarked());
  action.reset();
  // The failure alone did not stop the worker; it is the deletion of the action that cancels the
  // decode.
  EXPECT_TRUE(diffs_.WasCancelled());
}

// Entries of the service file come with the patch and must not reach beyond the game folder,
// whether by "..", an absolute path or a link to a folder. A link inside the game folder may
// itself be deleted, but what it points to must stay.
TEST_F(ActionInstallTest, ServiceFileDeletionsStayInsideTheGameFolder) {
  zm::testing::TempFolder outside;
  Write(outside.path() / "keep.txt", "outside");
  Write(outside.path() / "inner" / "keep.txt", "outside");
  fs::create_directory_symlink(outside.path(), Game("linkedfolder"));
  fs::create_symlink(outside.path() / "keep.txt", Game("linkedfile"));
  Write(Game("sub/deep/file.txt"), "game");
  Write(Patch() / "new.txt", "new");
  // A leading backslash, as in \sub2, does not make an entry absolute: it is taken relative to the
  // game folder and sub2 is deleted.
  ServiceFile("patch1", {"../keep.txt", outside.path().string() + "/keep.txt", "linkedfolder/inner",
                         "linkedfolder/keep.txt", "linkedfile", "sub", "\\sub2"});
  Write(Game("sub2"), "game");
  auto action = Make();
  ASSERT_TRUE(RunToEnd(*action));
  EXPECT_FALSE(action->IsFailed());
  EXPECT_EQ(zm::testing::ReadBytes((outside.path() / "keep.txt").string()), "outside");
  EXPECT_EQ(zm::testing::ReadBytes((outside.path() / "inner" / "keep.txt").string()), "outside");
  EXPECT_TRUE(fs::is_symlink(Game("linkedfolder")));
  // The status of the link itself is asked for, because a plain exists follows the link and would
  // report a link with a missing target as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Game("linkedfile"))));
  EXPECT_FALSE(fs::exists(Game("sub")));
  EXPECT_FALSE(fs::exists(Game("sub2")));
  EXPECT_TRUE(log_.Has(L"Can't remove file: path: " + GamePath("linkedfolder/inner")));
  EXPECT_TRUE(log_.Has(L"Service file entry refused"));
}

TEST_F(ActionInstallTest, TheProgressFigureCountsUnitsOfFilesPluginsAndDeletions) {
  // One subfolder, ten whole files, three diffs, one plug-in at the top and
  // a service file listing four files: 3 x 200 + 15 = 615 diff units, 200
  // updater units, 4 deletions: 819 in all.
  for (int i = 0; i < 10; ++i) Write(Patch() / "sub" / ("file" + std::to_string(i)), "x");
  for (const char* target : {"a.dat", "b.dat", "c.dat"}) Diff("patch1", "", target, target, "xdiff");
  zm::testing::WritePlugin(Patch() / "zm_a_client_patch.so", "v5", "a", &keys_);
  // Moved out of the patch so that the signature does not count as one more file, which would make
  // the 15 units 16. The plug-in still finds it beside itself once it has been copied.
  fs::rename(Patch() / "zm_a_client_patch.so.sig", Game("zm_a_client_patch.so.sig"));
  // The plug-in does not finish within the test and reports no progress of its own, so its 200
  // units stay at zero while the figure is read.
  Script("a", "finish_after=1000000000\nprogress=0");
  ServiceFile("patch1", {"x1", "x2", "x3", "x4"});
  auto action = Make();
  // The plug-in holds the installation at the updater step.
  double progress = 0.0;
  // The limit turns a plug-in that does not start into a failed check in place of an endless loop.
  for (int step = 0; step < 200000 && !Saw("a", "start 2"); ++step) action->Step();
  ASSERT_TRUE(Saw("a", "start 2"));
  progress = action->GetProgress();
  // All 615 units of the patch are done, while the plug-in and the four deletions have added
  // nothing yet: 615 of 819 is about 0.751.
  EXPECT_NEAR(progress, 615.0 / 819.0, 1e-6);
  action.reset();
  EXPECT_TRUE(Saw("a", "release"));
}

// In this mode the patch is ignored even though one was added: its file is not copied, no diff
// library object is released, and the statistics get a start without a finish. The Cancel button
// is disabled from the first notice on.
TEST_F(ActionInstallTest, TheUpdatersOnlyModeRunsOnlyThePluginsOfTheGameFolder) {
  Write(Patch() / "never.txt", "not installed");
  AddPlugin("zm_a_client_patch.so", "v5", "a");
  ActionInstall action(L"client", Library());
  action.SetUpdatersOnly(true);
  action.AddPatch(PatchFolder());
  ASSERT_TRUE(RunToEnd(action));
  EXPECT_FALSE(action.IsFailed());
  EXPECT_TRUE(action.IsLauncherRestartRequired());  // a plug-in finished
  EXPECT_FALSE(fs::exists(Game("never.txt")));
  EXPECT_EQ(released_, 0);
  EXPECT_EQ(statistics_.Calls(), (std::vector<std::string>{"started"}));
  const std::vector<std::wstring> page = page_.Take();
  EXPECT_EQ(page[0], Button(PROGRESS_BUTTON_CANCEL_DISABLED));
  EXPECT_EQ(page[1], LaunchEnabled(false));
  EXPECT_TRUE(Saw("a", "release"));
}

// When a plug-in of the launcher part fails, the action does not fail at first: it sets the
// force_updaters option and asks for a restart, so that a newer launcher can try again. If the
// option was already set, that second try has failed too and the action reports it, which prevents
// an endless series of restarts. For the client part the first failure counts at once.
TEST_F(ActionInstallTest, FailedPluginsOfTheSystemPartGoToANewerLauncher) {
  struct Case {
    const wchar_t* part;
    bool forced;  // force_updaters already set
    bool failed;
  };
  for (const Case& test : {Case{L"launcher", false, false}, Case{L"launcher", true, true}, Case{L"client", false, true}}) {
    SCOPED_TRACE(String(test.part).ToUtf8() + (test.forced ? " forced" : ""));
    Reset();
    Config()->settings.SetUpdaterPublisherKey(String(keys_.PublicKeyHex().c_str()).c_str());
    if (test.forced) Config()->settings.GetOptions().Set(zm::utils::INSTALL_MODE_FORCE_UPDATERS);
    // The part is written into the file name, so the plug-in is matched with the part that the
    // action installs.
    const std::string name = "zm_a_" + String(test.part).ToUtf8() + "_patch.so";
    fs::remove(Game(name));
    zm::testing::WritePlugin(Game(name), "v5", "a", nullptr);  // unsigned: it cannot load
    page_.Take();
    ActionInstall action(test.part, Library());
    action.SetUpdatersOnly(true);
    ASSERT_TRUE(RunToEnd(action));
    EXPECT_EQ(action.IsFailed(), test.failed);
    EXPECT_EQ(action.IsLauncherRestartRequired(), !test.failed);
    // The option must be set afterwards if it was set before or if this run put the plug-in off;
    // for the client it stays unset.
    EXPECT_TRUE(Config()->settings.GetOptions().HasAll(zm::utils::INSTALL_MODE_FORCE_UPDATERS) ==
                (test.forced || !test.failed));
    EXPECT_EQ(log_.Has(L"Trying to launch them with the newest Launcher."), !test.failed);
    EXPECT_TRUE(log_.Has(L"post-update process(id = 0). what: load updater error"));
    const std::wstring box = Box(page_.Take());
    EXPECT_EQ(box.find(Localized(L"UPDATE_ERROR_INSTALL_PATCH")) != std::wstring::npos, test.failed);
    log_.Clear();
    fs::remove(Game(name));
  }
}

}  // namespace
