/*
 * Exercises creating, scanning, copying, moving, renaming and deleting files and folder trees on a
 * real file system. The operations report to a callback with a user pointer: a call is either a
 * step or, with the progress flag set, a count of copied bytes, and returning false stops the
 * work. Recorder collects the steps so that tests can compare their order and paths, while Stopper
 * interrupts copies to provoke retries. Moves between file systems have their own fixture, which
 * uses /dev/shm as the second one and a fake clock to count the waits between attempts.
 */
#include "Base/Files/FileOperations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "Base/Files/NativePath.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Files/StageInterruption.h"
#include "Platform/Errors/WindowsErrors.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/Processes/Unprivileged.h"

namespace zm::utils {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

struct Step {
  SYS_FILE_OPERATION operation;
  std::string path;
  std::string second;
  bool operator==(const Step& other) const {
    return operation == other.operation && path == other.path && second == other.second;
  }
};

// Lets the test library print steps when a comparison fails. It has to stay in the namespace of
// Step to be found there.
std::ostream& operator<<(std::ostream& out, const Step& step) {
  return out << step.operation << " " << step.path << " -> " << step.second;
}

// Records every step and stops after a given number of them.
struct Recorder {
  std::vector<Step> steps;
  // A negative number never stops. With 2, the first step returns true (1 < 2) and the second
  // false (2 < 2), so the stopping step is recorded as well.
  int stopAfter = -1;

  static bool Callback(void* user, SYS_FILE_OPERATION operation, const wchar_t* path, const wchar_t* second,
                       bool progress, std::int64_t, std::int64_t) {
    auto* self = static_cast<Recorder*>(user);
    // Byte counts are not steps: recording them would make the lists depend on file sizes.
    if (progress) return true;
    self->steps.push_back({operation, String(path).ToUtf8(), second ? String(second).ToUtf8() : std::string()});
    return self->stopAfter < 0 || static_cast<int>(self->steps.size()) < self->stopAfter;
  }
};

String W(const std::string& path) { return FromNativePath(path); }

class FileOperationsTest : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return temp_ / name; }
  // Makes the missing parent folders, so a test can name a file at any depth.
  void MakeFile(const std::string& name, const std::string& bytes = "data") {
    fs::create_directories(fs::path(P(name)).parent_path());
    WriteBytes(P(name), bytes);
  }

  testing::TempFolder temp_;
  Recorder recorder_;
};

TEST_F(FileOperationsTest, CreateComplexFolderReportsEachNewLevelTopDown) {
  fs::create_directories(P("a"));
  // Folder a exists and is not reported. The reported paths come without the trailing slash of the
  // argument.
  EXPECT_TRUE(SysCreateComplexFolder(W(P("a/b/c/")).c_str(), Recorder::Callback, &recorder_));
  EXPECT_EQ(recorder_.steps, (std::vector<Step>{{SFO_CREATE_FOLDER, P("a/b"), ""}, {SFO_CREATE_FOLDER, P("a/b/c"), ""}}));
  EXPECT_TRUE(fs::is_directory(P("a/b/c")));

  recorder_.steps.clear();
  // A folder that is already there counts as success, without a step.
  EXPECT_TRUE(SysCreateComplexFolder(W(P("a/b/c")).c_str(), Recorder::Callback, &recorder_));
  EXPECT_TRUE(recorder_.steps.empty());
}

TEST_F(FileOperationsTest, CreateComplexFolderFailures) {
  MakeFile("file");
  try {
    // Unlike an existing folder, a file with the wanted name is an error.
    SysCreateComplexFolder(W(P("file")).c_str());
    FAIL();
  } catch (const SysFOException& e) {
    EXPECT_STREQ(e.What(), L"create folder");
    EXPECT_EQ(e.GetErrorCode(), win32::ERROR_ALREADY_EXISTS);
  }
  // A file in the middle of the path: the level below it cannot be made.
  EXPECT_THROW(SysCreateComplexFolder(W(P("file/x/y")).c_str()), SysFOException);
  EXPECT_THROW(SysCreateComplexFolder(L""), SysFOException);
  // A name of 300 bytes is over the limit of 255 that common Linux file systems have.
  EXPECT_THROW(SysCreateComplexFolder(W(P(std::string(300, 'n'))).c_str()), SysFOException);
}

TEST_F(FileOperationsTest, ScanIsPreOrder) {
  // Each folder holds a single entry, so the expected order does not depend on the order in which
  // the system lists a folder.
  MakeFile("root/sub/inner.txt");
  EXPECT_TRUE(SysScanFolder(W(P("root")).c_str(), Recorder::Callback, &recorder_));
  EXPECT_EQ(recorder_.steps, (std::vector<Step>{{SFO_SCAN_FOLDER, P("root"), ""},
                                               {SFO_SCAN_FOLDER, P("root/sub"), ""},
                                               {SFO_SCAN_FOLDER, P("root/sub/inner.txt"), ""}}));
  EXPECT_THROW(SysScanFolder(W(P("missing")).c_str()), SysFOException);
}

TEST_F(FileOperationsTest, DeleteTreeReportsFilesThenFoldersDeepestFirst) {
  MakeFile("t/f1");
  MakeFile("t/s/f2");
  // A read-only file must not stop the deletion of the tree.
  chmod(P("t/s/f2").c_str(), 0444);
  EXPECT_TRUE(SysDeleteFile(W(P("t/")).c_str(), Recorder::Callback, &recorder_));
  // The file of a folder comes before its subfolder, and a folder follows everything inside it,
  // since only an empty folder can be removed.
  EXPECT_EQ(recorder_.steps, (std::vector<Step>{{SFO_DELETE_FILE, P("t/f1"), ""},
                                               {SFO_DELETE_FILE, P("t/s/f2"), ""},
                                               {SFO_DELETE_FOLDER, P("t/s"), ""},
                                               {SFO_DELETE_FOLDER, P("t"), ""}}));
  EXPECT_FALSE(fs::exists(P("t")));
  recorder_.steps.clear();
  // Deleting what is already gone succeeds and reports nothing.
  EXPECT_TRUE(SysDeleteFile(W(P("t")).c_str(), Recorder::Callback, &recorder_));
  EXPECT_TRUE(recorder_.steps.empty());
}

TEST_F(FileOperationsTest, TreeWalksNeverFollowLinks) {
  MakeFile("outside/keep.txt");
  fs::create_directories(P("tree"));
  // The link has to be removed as an entry of its own. A walk that went through it would delete
  // keep.txt outside the tree.
  fs::create_directory_symlink(P("outside"), P("tree/link"));
  EXPECT_TRUE(SysDeleteComplexFolder(W(P("tree")).c_str()));
  EXPECT_FALSE(fs::exists(P("tree")));
  EXPECT_EQ(ReadBytes(P("outside/keep.txt")), "data");
}

TEST_F(FileOperationsTest, CopiesReplaceALinkInsteadOfWritingThroughIt) {
  MakeFile("outside/secret.txt", "outside");
  MakeFile("src.txt", "new");
  MakeFile("game/keep.txt", "keep");
  fs::create_symlink(P("outside/secret.txt"), P("game/copied.txt"));
  fs::create_symlink(P("outside/secret.txt"), P("game/moved.txt"));
  // The target of this link does not exist, so a copy that opened it for writing would create
  // planted.txt outside the game folder.
  fs::create_symlink(P("outside/planted.txt"), P("game/dangling.txt"));
  EXPECT_TRUE(SysCopyFile(W(P("src.txt")).c_str(), W(P("game/copied.txt")).c_str()));
  EXPECT_TRUE(SysCopyFile(W(P("src.txt")).c_str(), W(P("game/dangling.txt")).c_str()));
  // A tree copy onto a link of the same name.
  fs::create_directories(P("copy/game"));
  // The tree copy puts the source folder inside the target, so keep.txt arrives at exactly this
  // path and meets the link.
  fs::create_symlink(P("outside/secret.txt"), P("copy/game/keep.txt"));
  EXPECT_TRUE(SysCopyComplexFolder(W(P("game")).c_str(), W(P("copy")).c_str()));
  EXPECT_EQ(ReadBytes(P("copy/game/keep.txt")), "keep");
  for (const char* name : {"game/copied.txt", "game/dangling.txt"}) {
    EXPECT_FALSE(fs::is_symlink(P(name))) << name;
    EXPECT_EQ(ReadBytes(P(name)), "new") << name;
  }
  // The file outside still has its old bytes, so none of the copies went through a link.
  EXPECT_EQ(ReadBytes(P("outside/secret.txt")), "outside");
  EXPECT_FALSE(fs::exists(P("outside/planted.txt")));
}

TEST_F(FileOperationsTest, EntriesOfReadOnlyFoldersAreDeletedAndRenamedAsAnOrdinaryUser) {
  // Permission bits do not hold back root, so the checks mean something only when run as an
  // ordinary user.
  testing::RunUnprivileged(temp_.path(), [&] {
    MakeFile("ro/deleted.txt");
    MakeFile("ro/renamed.txt");
    MakeFile("ro/moved.txt");
    MakeFile("ro/killed.txt");
    MakeFile("ro/beneath.txt");
    MakeFile("tree/sub/f.txt");
    // Removing or renaming an entry needs write permission on its folder, not on the file. With
    // 0555 the operations have to make the folder writable themselves before they can succeed.
    for (const char* folder : {"tree/sub", "tree", "ro"}) ::chmod(P(folder).c_str(), 0555);
    ::chmod(P("ro/deleted.txt").c_str(), 0444);

    EXPECT_TRUE(SysDeleteFile(W(P("ro/deleted.txt")).c_str()));
    EXPECT_TRUE(SysRenameFile(W(P("ro/renamed.txt")).c_str(), W(P("ro/other.txt")).c_str()));
    EXPECT_TRUE(SysMoveFile(W(P("ro/moved.txt")).c_str(), W(P("moved.txt")).c_str()));
    KillFileSafe(W(P("ro/killed.txt")).c_str());
    DeletePathBeneathSafe(W(temp_.path()), L"ro/beneath.txt");
    // Of the five files four are gone. The one left is renamed.txt under its new name, other.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(P("ro")), fs::directory_iterator()), 1);
    ::chmod(temp_.path().c_str(), 0555);  // the folder that holds the tree, too
    // Here the tree, its subfolder and the folder above them are all closed to writing, so each
    // level needs the same treatment.
    EXPECT_TRUE(SysDeleteFile(W(P("tree")).c_str()));
    EXPECT_FALSE(fs::exists(P("tree")));
  });
}

// A move between two file systems copies; a progress callback that stops
// the copy makes an attempt fail as a busy file would.
class CrossDeviceMoveTest : public FileOperationsTest {
 protected:
  void SetUp() override {
    struct stat here {};
    struct stat there {};
    // A rename works only within one file system. With equal device numbers the move would not
    // copy, and the tests would have nothing to interrupt, so they are skipped.
    if (::stat(temp_.path().c_str(), &here) != 0 || ::stat(other_.path().c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
      GTEST_SKIP() << "no second file system at /dev/shm";
    }
    SetStageInterruptionListener(&listener_);
    source_ = other_ / "volume.bin";
    WriteBytes(source_, std::string(3 << 20, 'v'));  // three copy chunks
  }
  // The listener is a member of the fixture, so its pointer must be taken back before the fixture
  // goes away.
  void TearDown() override { SetStageInterruptionListener(nullptr); }

  struct Counting : StageInterruptionListener {
    void MarkInterrupted() override { ++calls; }
    int calls = 0;
  };
  // Stops every copy at its first chunk until `stops` copies were stopped.
  struct Stopper {
    int stops = 0;
    int stopped = 0;
    static bool Callback(void* user, SYS_FILE_OPERATION, const wchar_t*, const wchar_t*, bool progress,
                         std::int64_t, std::int64_t done) {
      auto* self = static_cast<Stopper*>(user);
      // Only a report of at most 1 MiB, which is the first chunk, can stop a copy. Once the wanted
      // number of copies was stopped, the rest run to their end.
      if (!progress || done > (1 << 20) || self->stopped == self->stops) return true;
      ++self->stopped;
      return false;
    }
  };

  testing::TempFolder other_{"/dev/shm"};
  std::string source_;
  Counting listener_;
  // Counts the waits between the attempts and their total length.
  testing::FakeClock clock_;
  testing::LogCapture log_;
};

TEST_F(CrossDeviceMoveTest, FiveAttemptsThenACopy) {
  // Each of the five attempts is stopped at its first chunk and followed by a wait of 100 ms, 500
  // ms in all. The listener hears of each one. Then a single warning is logged, and the plain
  // copy, which Stopper lets through, brings the whole file over.
  Stopper stopper{5};
  EXPECT_TRUE(SysMoveFile(W(source_).c_str(), W(P("volume.bin")).c_str(), Stopper::Callback, &stopper));
  EXPECT_EQ(stopper.stopped, 5);
  EXPECT_EQ(clock_.Sleeps(), 5);
  EXPECT_EQ(clock_.SleptMs(), 500u);
  EXPECT_EQ(listener_.calls, 5);
  EXPECT_EQ(log_.Count(L"WARNING:\tFailed to move file " + W(source_) + L" to " + W(P("volume.bin")) +
                       L", attempting to copy"),
            1);
  EXPECT_EQ(ReadBytes(P("volume.bin")), std::string(3 << 20, 'v'));
}

// The copy of a move reports its bytes per MiB, with the whole size, before
// the move itself is reported.
TEST_F(CrossDeviceMoveTest, ACopyReportsItsBytes) {
  struct Bytes {
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    std::vector<SYS_FILE_OPERATION> steps;
    static bool Callback(void* user, SYS_FILE_OPERATION operation, const wchar_t*, const wchar_t*, bool progress,
                         std::int64_t total, std::int64_t done) {
      auto* self = static_cast<Bytes*>(user);
      // Keeps byte reports and steps apart, so that each list can be compared in full.
      if (progress) self->reports.emplace_back(total, done);
      else self->steps.push_back(operation);
      return true;
    }
  } bytes;
  EXPECT_TRUE(SysMoveFile(W(source_).c_str(), W(P("volume.bin")).c_str(), Bytes::Callback, &bytes));
  const std::int64_t whole = 3 << 20;
  // The total stays at 3145728 while the second number grows by 1048576 with each chunk, up to the
  // whole size.
  EXPECT_EQ(bytes.reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                               {whole, 1 << 20}, {whole, 2 << 20}, {whole, 3 << 20}}));
  // The copying inside a move is not reported as a step of its own; the caller sees one move.
  EXPECT_EQ(bytes.steps, std::vector<SYS_FILE_OPERATION>{SFO_MOVE_FILE});
  EXPECT_EQ(ReadBytes(P("volume.bin")), std::string(3 << 20, 'v'));
  EXPECT_FALSE(fs::exists(source_));
}

// Within a file system the kernel copies, across file systems the bytes go
// through a buffer; either way every size arrives whole, a new file gets the
// source's mode, and a longer file in the target's place is cut to the copy.
TEST_F(FileOperationsTest, CopiesAreByteForByte) {
  testing::TempFolder other{"/dev/shm"};
  std::string content;
  // Growing numbers (0, 7919, 15838 and so on) do not repeat in blocks, so a chunk that is lost,
  // doubled or out of place changes the result.
  for (std::size_t i = 0; content.size() < (3u << 20) + 5; ++i) content += std::to_string(i * 7919) + ",";
  for (const std::string& from : {P("source"), (other / "source").string()}) {
    // Covers an empty file, a single byte, one byte less than 4096, one byte more than a 1 MiB
    // chunk, and several chunks with an odd rest.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{(1u << 20) + 1},
                                   content.size()}) {
      SCOPED_TRACE(from + " " + std::to_string(size));
      WriteBytes(from, content.substr(0, size));
      ::chmod(from.c_str(), 0640);
      // The target must not exist here, because the mode is checked for a newly made file. That is
      // why it is removed again at the end of each round.
      EXPECT_TRUE(SysCopyFile(W(from).c_str(), W(P("new")).c_str()));
      EXPECT_EQ(ReadBytes(P("new")), content.substr(0, size));
      struct stat info {};
      ASSERT_EQ(::stat(P("new").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0640u);
      // 100 bytes longer than the source, so a target that was not cut would keep a tail of x.
      WriteBytes(P("longer"), std::string(size + 100, 'x'));
      EXPECT_TRUE(SysCopyFile(W(from).c_str(), W(P("longer")).c_str()));
      EXPECT_EQ(ReadBytes(P("longer")), content.substr(0, size));
      ::unlink(P("new").c_str());
    }
  }
}

// A file whose size the system does not know (it says 0) is copied to its end.
TEST_F(FileOperationsTest, AFileWithoutAKnownSizeIsCopiedWhole) {
  EXPECT_TRUE(SysCopyFile(L"/proc/self/status", W(P("status")).c_str()));
  // The content of this file can change from one read to the next, so the test looks for a field
  // name and does not compare the bytes.
  EXPECT_NE(ReadBytes(P("status")).find("Name:"), std::string::npos);
}

TEST_F(CrossDeviceMoveTest, AFailedCopyLeavesNoHalfFile) {
  WriteBytes(P("volume.bin"), "an older volume");
  // One more than the five attempts, so the final copy is stopped as well and the move has nothing
  // left to try.
  Stopper stopper{6};
  try {
    SysMoveFile(W(source_).c_str(), W(P("volume.bin")).c_str(), Stopper::Callback, &stopper);
    FAIL();
  } catch (const SysFOException& e) {
    EXPECT_STREQ(e.What(), L"move file");
    EXPECT_EQ(e.GetErrorCode(), win32::ERROR_REQUEST_ABORTED);
  }
  EXPECT_EQ(stopper.stopped, 6);
  // The older file at the target is lost, but no partial copy stands in its place. The source is
  // still whole, so the move can be repeated.
  EXPECT_FALSE(fs::exists(P("volume.bin")));
  EXPECT_EQ(fs::file_size(source_), 3u << 20);
}

TEST_F(FileOperationsTest, CopyAndMoveFolderTrees) {
  MakeFile("Data/a.txt", "A");
  MakeFile("Data/sub/b.txt", "B");
  fs::create_directories(P("Backup"));
  // The target folder exists, so the copy goes inside it, as Backup/Data.
  EXPECT_TRUE(SysCopyFile(W(P("Data")).c_str(), W(P("Backup")).c_str()));
  EXPECT_EQ(ReadBytes(P("Backup/Data/sub/b.txt")), "B");
  EXPECT_TRUE(fs::exists(P("Data/a.txt")));

  // Here the target does not exist, so Data itself becomes Moved and is not put inside it.
  EXPECT_TRUE(SysMoveFile(W(P("Data")).c_str(), W(P("Moved")).c_str()));
  EXPECT_EQ(ReadBytes(P("Moved/Data/a.txt")), "A");
  EXPECT_FALSE(fs::exists(P("Data")));
}

TEST_F(FileOperationsTest, ACallbackStopsATreeCopy) {
  MakeFile("src/a.txt");
  MakeFile("src/b.txt");
  fs::create_directories(P("dst"));
  recorder_.stopAfter = 2;  // the target folder, then the first copied file
  // A stop by the callback is a false result and not an exception.
  EXPECT_FALSE(SysCopyComplexFolder(W(P("src")).c_str(), W(P("dst")).c_str(), Recorder::Callback, &recorder_));
  ASSERT_EQ(recorder_.steps.size(), 2u);
  EXPECT_EQ(recorder_.steps[1].operation, SFO_COPY_FILE);
  // The file copied before the stop stays, and the second one was never begun.
  EXPECT_EQ(std::distance(fs::directory_iterator(P("dst/src")), fs::directory_iterator()), 1);
}

TEST_F(FileOperationsTest, RenameStaysInItsFolder) {
  MakeFile("x/a.txt");
  chmod(P("x/a.txt").c_str(), 0444);
  // The first target is in another folder. The second differs from the source folder only in the
  // case of its name, which makes it another folder too.
  for (const std::string target : {"y/a.txt", "X/b.txt"}) {
    try {
      SysRenameFile(W(P("x/a.txt")).c_str(), W(P(target)).c_str());
      FAIL() << target;
    } catch (const SysFOException&) {
      // The refusal has to arrive as a plain SysException; the exception type of a failed file
      // operation does not pass.
      FAIL() << "plain system error expected";
    } catch (const SysException& e) {
      EXPECT_EQ(e.GetErrorCode(), win32::ERROR_INVALID_PARAMETER);
    }
  }
  // The slash at the end of the new name is dropped before the step is reported. The source was
  // made read-only above, which must not prevent the rename.
  EXPECT_TRUE(SysRenameFile(W(P("x/a.txt")).c_str(), W(P("x/b.txt/")).c_str(), Recorder::Callback, &recorder_));
  EXPECT_EQ(recorder_.steps, (std::vector<Step>{{SFO_RENAME_FILE, P("x/a.txt"), P("x/b.txt")}}));
  struct stat info {};
  ASSERT_EQ(stat(P("x/b.txt").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IWUSR);  // cleared of its read-only mark
  try {
    SysRenameFile(W(P("x/missing")).c_str(), W(P("x/other")).c_str());
    FAIL();
  } catch (const SysFOException& e) {
    EXPECT_EQ(e.GetErrorCode(), win32::ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(e.What(), L"rename file");
  }
}

TEST_F(FileOperationsTest, FileCopyAndMoveCreateTheTargetFolder) {
  MakeFile("a.bin", "payload");
  EXPECT_TRUE(SysCopyFile(W(P("a.bin")).c_str(), W(P("deep/er/c.bin")).c_str(), Recorder::Callback, &recorder_));
  EXPECT_EQ(ReadBytes(P("deep/er/c.bin")), "payload");
  // Only the last step is compared, because creating the missing folders may be reported before
  // the copy.
  EXPECT_EQ(recorder_.steps.back(), (Step{SFO_COPY_FILE, P("a.bin"), P("deep/er/c.bin")}));

  MakeFile("old.bin", "older and longer");
  // The file at the target is longer than the new one, and nothing of it may remain.
  EXPECT_TRUE(SysMoveFile(W(P("a.bin")).c_str(), W(P("old.bin")).c_str()));
  EXPECT_EQ(ReadBytes(P("old.bin")), "payload");
  EXPECT_FALSE(fs::exists(P("a.bin")));
  try {
    // The move above took a.bin away, so the source is missing. The exception must still name the
    // target as its second path.
    SysMoveFile(W(P("a.bin")).c_str(), W(P("b.bin")).c_str());
    FAIL();
  } catch (const SysFOException& e) {
    EXPECT_STREQ(e.What(), L"move file");
    EXPECT_STREQ(e.GetSecondPath(), W(P("b.bin")).c_str());
  }
}

}  // namespace
}  // namespace zm::utils
