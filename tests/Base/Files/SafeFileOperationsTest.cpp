/*
 * Runs the retrying file operations on real files in a temporary folder and checks four things:
 * what is left on disk, the log lines, the pauses and the calls to the interruption listener.
 * Failures are forced either by swapping in raw operations that throw or by putting something in
 * the way on disk. The fake clock counts the pauses, so retries cost no real time. The listener
 * and the raw operations are process-wide settings, which the fixture has to put back after a
 * test.
 */
#include "Base/Files/SafeFileOperations.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "Base/Files/LauncherPaths.h"
#include "Base/Files/NativePath.h"
#include "Base/Files/StageInterruption.h"
#include "Base/Files/UniqueNameGenerator.h"
#include "Platform/Errors/WindowsErrors.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

struct CountingListener : StageInterruptionListener {
  void MarkInterrupted() override { ++calls; }
  int calls = 0;
};

// A delete that always fails, as a file in use would on other systems.
bool FailingDelete(const wchar_t* path, SysFileOperationCallback, void*) {
  ZM_THROW_SYSFO(win32::ERROR_ACCESS_DENIED, SFO_DELETE_FILE, String(path), String());
}

// Raises a sharing violation, the kind of error that is worth a retry, and leaves both paths
// alone.
bool FailingMove(const wchar_t* source, const wchar_t* target, SysFileOperationCallback, void*) {
  ZM_THROW_SYSFO(win32::ERROR_SHARING_VIOLATION, SFO_MOVE_FILE, String(source), String(target));
}

class SafeFileOperationsTest : public ::testing::Test {
 protected:
  // The listener is registered by address and is a member of the fixture, so TearDown has to
  // unregister it before the fixture is destroyed.
  void SetUp() override { SetStageInterruptionListener(&listener_); }
  void TearDown() override {
    SetStageInterruptionListener(nullptr);
    // Without this, the next test in the process would still run with the failing operations of
    // this one.
    SetRawFileOperationsForTesting(nullptr);
  }
  std::string P(const std::string& name) const { return temp_ / name; }
  String W(const std::string& name) const { return FromNativePath(P(name)); }

  testing::TempFolder temp_;
  testing::FakeClock clock_;
  testing::LogCapture log_;
  CountingListener listener_;
};

TEST_F(SafeFileOperationsTest, KillFileSafe) {
  // A missing file counts as already deleted: no exception, no log line and no pause.
  KillFileSafe(W("missing").c_str());
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_EQ(clock_.Sleeps(), 0);

  WriteBytes(P("a.dat"), "x");
  KillFileSafe(W("a.dat").c_str());
  EXPECT_TRUE(fs::is_empty(temp_.path()));

  // A file that already carries a kill name, such as one left by an earlier failed delete, has to
  // go in the same way.
  WriteBytes(P("old.12345678.killme"), "x");
  KillFileSafe(W("old.12345678.killme").c_str());
  EXPECT_TRUE(fs::is_empty(temp_.path()));
  EXPECT_EQ(clock_.Sleeps(), 0);
}

TEST_F(SafeFileOperationsTest, AFileThatCannotBeDeletedStaysUnderItsKillName) {
  RawFileOperations operations;
  operations.deleteFile = FailingDelete;
  SetRawFileOperationsForTesting(&operations);
  WriteBytes(P("busy.exe"), "x");
  EXPECT_THROW(KillFileSafe(W("busy.exe").c_str()), SysFOException);
  // One attempt and five retries make six failures, and the delete step logs the last one too. The
  // searched text has no closing quote, so it matches the kill name as well, which begins with the
  // original path.
  EXPECT_EQ(log_.Count(L"kill safe: delete: file=\"" + W("busy.exe")), 6);
  for (int retry = 1; retry <= 5; ++retry) {
    EXPECT_TRUE(log_.Has(String::Format(L"... retrying in 1 sec (retry %d of 5)", retry)));
  }
  EXPECT_EQ(log_.Count(L"Giving up!"), 1);
  // Pauses and listener calls come between attempts, so six attempts give five of either.
  EXPECT_EQ(clock_.Sleeps(), 5);
  EXPECT_EQ(listener_.calls, 5);
  // The rename worked and just the delete failed, so a single entry is left: the original name, a
  // unique part and .killme, whose seven characters are compared below.
  ASSERT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);
  const std::string left = fs::directory_iterator(temp_.path())->path().filename();
  EXPECT_EQ(left.rfind("busy.exe.", 0), 0u);
  EXPECT_EQ(left.substr(left.size() - 7), ".killme");
}

TEST_F(SafeFileOperationsTest, AFileThatCannotBeRenamedIsRetriedThenRaised) {
  RawFileOperations operations;
  // KillFileSafe goes through the rename entry of the table for its first step, whereas
  // MoveFileSafe uses the move entry. Replacing the wrong one would let the real operation run.
  operations.rename = FailingMove;
  SetRawFileOperationsForTesting(&operations);
  WriteBytes(P("busy.exe"), "x");
  try {
    KillFileSafe(W("busy.exe").c_str());
    FAIL();
  } catch (const SysFOException& e) {
    EXPECT_EQ(e.GetErrorCode(), win32::ERROR_SHARING_VIOLATION);
  }
  // Unlike the delete step, the rename step logs five lines for six attempts: the last failure
  // reaches the caller as the exception instead.
  EXPECT_EQ(log_.Count(L"kill safe: rename: file=\"" + W("busy.exe") + L"\", what=\"move file\""), 5);
  for (int retry = 1; retry <= 5; ++retry) {
    EXPECT_EQ(log_.Count(String::Format(L"... retrying in 1 sec (retry %d of 5)", retry)), 1);
  }
  EXPECT_EQ(clock_.Sleeps(), 5);
  EXPECT_EQ(listener_.calls, 5);
  EXPECT_EQ(ReadBytes(P("busy.exe")), "x");  // still under its own name
  // The delete must not be tried while the file still has its own name.
  EXPECT_FALSE(log_.Has(L"kill safe: delete"));
}

TEST_F(SafeFileOperationsTest, FileOpRetryGivesUpAfterSixAttempts) {
  RawFileOperations operations;
  operations.move = FailingMove;
  SetRawFileOperationsForTesting(&operations);
  try {
    // Neither file exists, but the replaced move fails before that could matter, so the error seen
    // is the sharing violation and not a missing file.
    MoveFileSafe(W("a").c_str(), W("b").c_str());
    FAIL();
  } catch (const SysFOException& e) {
    EXPECT_EQ(e.GetErrorCode(), win32::ERROR_SHARING_VIOLATION);
  }
  EXPECT_EQ(log_.Count(String::Format(L"move safe: rename: from=\"%s\" to=\"%s\", what=\"move file\"", W("a"), W("b"))),
            5);
  for (int retry = 1; retry <= 5; ++retry) EXPECT_TRUE(log_.Has(String::Format(L"(retry %d of 5)", retry)));
  EXPECT_EQ(listener_.calls, 5);
  // Five pauses of 1000 ms each, in fake time.
  EXPECT_EQ(clock_.SleptMs(), 5000u);
}

TEST_F(SafeFileOperationsTest, AMissingSourceFailsAtOnce) {
  try {
    CopyFileSafe(W("missing").c_str(), W("copy").c_str());
    FAIL();
  } catch (const SysFOException& e) {
    EXPECT_EQ(e.GetErrorCode(), win32::ERROR_FILE_NOT_FOUND);
  }
  // Waiting does not bring a missing source back, so this error skips the retries.
  EXPECT_EQ(clock_.Sleeps(), 0);
  WriteBytes(P("src"), "payload");
  // The folder "dir" does not exist yet, so the copy has to create the parent of its target.
  EXPECT_TRUE(CopyFileSafe(W("src").c_str(), W("dir/copy").c_str()));
  EXPECT_TRUE(RenameFileSafe(W("dir/copy").c_str(), W("dir/renamed").c_str()));
  EXPECT_TRUE(MoveFileSafe(W("dir/renamed").c_str(), W("moved").c_str()));
  EXPECT_EQ(ReadBytes(P("moved")), "payload");
}

TEST_F(SafeFileOperationsTest, AMoveBeneathRootsIsRetriedAndNeverFollowsALink) {
  fs::create_directories(P("from/sub"));
  WriteBytes(P("from/sub/file"), "payload");
  // A file cannot be renamed over a folder, so the move keeps failing through its five retries and
  // the source must survive them.
  fs::create_directories(P("to/sub/file/inside"));  // a folder in the way
  try {
    MoveBeneathSafe(W("from"), L"sub/file", W("to"), L"sub/file");
    FAIL();
  } catch (const SysFOException&) {
  }
  EXPECT_EQ(log_.Count(L"move safe: rename: from=\"" + W("from/sub/file")), 5);
  EXPECT_EQ(clock_.SleptMs(), 5000u);
  EXPECT_EQ(ReadBytes(P("from/sub/file")), "payload");

  fs::create_directory(P("outside"));
  // The link sits inside the target root but leads out of it. A move that followed it would drop
  // the payload into "outside".
  fs::create_directory_symlink(P("outside"), P("to/linked"));
  EXPECT_THROW(MoveBeneathSafe(W("from"), L"sub/file", W("to"), L"linked/file"), SysFOException);
  EXPECT_TRUE(fs::is_empty(P("outside")));

  // With the obstacle gone the same call succeeds, which shows that the earlier failures left the
  // source usable.
  fs::remove_all(P("to/sub/file"));
  MoveBeneathSafe(W("from"), L"sub/file", W("to"), L"sub/file");
  EXPECT_EQ(ReadBytes(P("to/sub/file")), "payload");
  EXPECT_FALSE(fs::exists(P("from/sub/file")));
}

TEST_F(SafeFileOperationsTest, FolderCleanUps) {
  fs::create_directories(P("tree/a/b"));
  WriteBytes(P("tree/f1"), "1");
  WriteBytes(P("tree/a/b/f2"), "2");
  // This call empties the tree and keeps its top folder, while CleanupComplexFolderSafe below
  // removes the top folder too.
  EXPECT_TRUE(CleanupFolderContentsSafe(W("tree").c_str()));
  EXPECT_TRUE(fs::is_directory(P("tree")));
  EXPECT_TRUE(fs::is_empty(P("tree")));

  fs::create_directories(P("tree/c"));
  EXPECT_TRUE(CleanupComplexFolderSafe(W("tree").c_str(), nullptr, nullptr, false));
  EXPECT_FALSE(fs::exists(P("tree")));

  CreateDirectorySafe(W("made/here").c_str());
  EXPECT_TRUE(fs::is_directory(P("made/here")));
  DeletePathSafe(W("made/here").c_str());
  // As with files, a path that is not there is no error and causes no wait.
  DeletePathSafe(W("nothing").c_str());
  EXPECT_FALSE(fs::exists(P("made/here")));
  EXPECT_EQ(clock_.Sleeps(), 0);
}

TEST_F(SafeFileOperationsTest, ANonEmptyFolderIsNotDeletedAsAPath) {
  fs::create_directories(P("full"));
  WriteBytes(P("full/f"), "x");
  try {
    DeletePathSafe(W("full").c_str());
    FAIL();
  } catch (const SysFOException& e) {
    EXPECT_STREQ(e.What(), L"delete folder");
  }
  // One attempt and five retries give six pauses here, against five for files: the folder loop
  // waits after its last failure as well. It does not tell the listener, whose count stays at
  // zero.
  EXPECT_EQ(clock_.Sleeps(), 6);
  EXPECT_TRUE(log_.Has(L"KillDirectorySafe: remove folder=\"" + W("full") + L"\" failed after 5 retries"));
  EXPECT_EQ(listener_.calls, 0);
}

TEST_F(SafeFileOperationsTest, AServiceFileEntryIsDeletedBeneathTheGameFolderOnly) {
  const String game = W("game");
  fs::create_directories(P("game/data/empty"));
  fs::create_directories(P("outside"));
  WriteBytes(P("outside/secret.txt"), "outside");
  WriteBytes(P("game/data/old.pkg"), "x");
  // Read-only files must be deleted too, so the write permission is taken away first.
  chmod(P("game/data/old.pkg").c_str(), 0444);
  fs::create_directory_symlink(P("outside"), P("game/escape"));
  fs::create_symlink(P("outside/secret.txt"), P("game/data/link.pkg"));

  // Entries may use either separator: the backslash form has to reach the same file as
  // data/old.pkg.
  DeletePathBeneathSafe(game, L"data\\old.pkg");
  DeletePathBeneathSafe(game, L"data/link.pkg");  // the link goes, its target stays
  DeletePathBeneathSafe(game, L"data/empty");
  DeletePathBeneathSafe(game, L"data/missing.pkg");
  // Here the parent folder is missing as well, and that still counts as nothing to delete.
  DeletePathBeneathSafe(game, L"nowhere/missing.pkg");
  EXPECT_TRUE(fs::is_empty(P("game/data")));
  try {
    // A link as the last part is itself deleted, but a link in the middle of the path is refused,
    // since following it would delete a file outside the game folder. The refusal comes at once,
    // without retries.
    DeletePathBeneathSafe(game, L"escape/secret.txt");
    FAIL();
  } catch (const SysFOException& e) {
    EXPECT_EQ(e.GetErrorCode(), win32::ERROR_CANT_RESOLVE_FILENAME);
  }
  EXPECT_EQ(ReadBytes(P("outside/secret.txt")), "outside");
  EXPECT_EQ(clock_.Sleeps(), 0);

  // The retries and their lines are those of a delete by full path.
  RawFileOperations operations;
  // This hook reports failure by returning an errno value, not by throwing as the delete and move
  // hooks do.
  operations.removeFolder = [](const char*) { return EBUSY; };
  SetRawFileOperationsForTesting(&operations);
  fs::create_directories(P("game/data/busy"));
  WriteBytes(P("game/data/busy/f"), "x");
  EXPECT_THROW(DeletePathBeneathSafe(game, L"data/busy"), SysFOException);
  // The deletes above did not pause, so these six all belong to the busy folder.
  EXPECT_EQ(clock_.Sleeps(), 6);
  EXPECT_TRUE(log_.Has(L"KillDirectorySafe: remove folder=\"" + W("game/data/busy") + L"\" failed after 5 retries"));
}

TEST_F(SafeFileOperationsTest, CreateDirectorySafeRaisesAfterSixAttempts) {
  // A regular file holds the wanted name, so creating the folder fails on each attempt.
  WriteBytes(P("file"), "x");
  EXPECT_THROW(CreateDirectorySafe(W("file").c_str()), SysFOException);
  EXPECT_EQ(clock_.Sleeps(), 6);
  EXPECT_TRUE(log_.Has(L"CreateDirectorySafe: create folder=\"" + W("file") + L"\" failed after 5 retries"));
}

TEST_F(SafeFileOperationsTest, RenameConfigFileInPlace) {
  // Points the runtime folder into the temporary folder, so the lock for the configuration file is
  // not made in the user's real one.
  const testing::ScopedEnvironment runtime("VELMORA_RUNTIME_DIR", P("run"));
  WriteBytes(P("SorvoLauncher.cfg"), "<info/>");
  chmod(P("SorvoLauncher.cfg").c_str(), 0444);
  RenameConfigFileInPlace(W("SorvoLauncher.cfg").c_str());
  EXPECT_EQ(ReadBytes(P("SorvoLauncher.cfg")), "<info/>");
  // The content is the same but the owner may write again: the call turns a read-only
  // configuration file into a writable one.
  EXPECT_NE(fs::status(P("SorvoLauncher.cfg")).permissions() & fs::perms::owner_write, fs::perms::none);
  // A missing file is no error, after the retries of a failed rename.
  RenameConfigFileInPlace(W("missing.cfg").c_str());
  EXPECT_EQ(clock_.Sleeps(), 0);
  EXPECT_FALSE(log_.Has(L"lock"));
}

TEST_F(SafeFileOperationsTest, ARenameInPlaceWithoutItsLockSaysSo) {
  // A file stands where the runtime folder is needed, so the lock cannot be had. That costs one
  // log line and the work goes on without it.
  WriteBytes(P("run"), "a file where the runtime folder should be");
  const testing::ScopedEnvironment runtime("VELMORA_RUNTIME_DIR", P("run"));
  WriteBytes(P("SorvoLauncher.cfg"), "<info/>");
  chmod(P("SorvoLauncher.cfg").c_str(), 0444);
  RenameConfigFileInPlace(W("SorvoLauncher.cfg").c_str());
  // The text stops after 0x8007, the prefix of an HRESULT made from a Win32 error, so the test
  // does not depend on the exact code.
  EXPECT_EQ(log_.Count(L"ERROR:\tCan't lock the configuration file. Error(0x8007"), 1);
  EXPECT_NE(fs::status(P("SorvoLauncher.cfg")).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(SafeFileOperationsTest, UniqueNames) {
  // Ties the hash to a known result, so a change in how the numbers are mixed or in their order
  // shows up here.
  EXPECT_EQ(UniqueNameGenerator::Hash({0, 3}), 0x7003b4f9u);
  auto& generator = UniqueNameGenerator::Instance();
  const String first = generator.MakeTempSuffix();
  const String second = generator.MakeTempSuffix();
  EXPECT_NE(first, second);
  EXPECT_EQ(generator.LastTempSuffix(), second);
  EXPECT_EQ(first.size(), String(L".12345678.temp").size());
  // Skips the dot and the eight hex digits, nine characters in total.
  EXPECT_EQ(generator.MakeKillmeSuffix().substr(9), L".killme");

  LauncherPaths::Instance().Init(L"/games/Sorvo", L"SorvoLauncher");
  const String path = MakeTempFilePath(L"/games/Sorvo/res/a.pkg");
  // The first 35 characters are the work folder, "temp" and the bare file name. The "res" folder
  // of the source path is dropped, so the unique suffix is what keeps files of equal name apart.
  EXPECT_EQ(path.substr(0, 35), L"/games/Sorvo/UpdatesData/temp/a.pkg");
  EXPECT_EQ(path.substr(35), generator.LastTempSuffix());
  // This fixture does not reset the path table itself, so the test has to undo its own Init.
  LauncherPaths::Instance().Reset();
}

}  // namespace
}  // namespace zm::utils
