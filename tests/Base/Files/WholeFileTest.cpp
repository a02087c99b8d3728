/*
 * Checks reading and writing of whole files and the probe that tests whether a folder can be
 * written. A write goes to a temporary file with a unique suffix and is then renamed over the
 * target, so a failure keeps the old content and a link in the target's place is replaced, not
 * followed. Most tests end by counting what is left in the folder. Some use a second process, file
 * locks, threads or a size limit to bring about clashes and failures that are otherwise rare.
 */
#include "Base/Files/WholeFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "Base/Files/NativePath.h"
#include "Base/Errors/SysFOException.h"
#include "Base/Files/UniqueNameGenerator.h"
#include "Platform/Errors/WindowsErrors.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

class WholeFileTest : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return temp_ / name; }
  String W(const std::string& name) const { return FromNativePath(P(name)); }
  testing::TempFolder temp_;
};

TEST_F(WholeFileTest, ReadRefusesWhatIsNoFileWithContent) {
  WriteBytes(P("empty"), "");
  fs::create_directories(P("folder"));
  for (const char* name : {"empty", "folder", "missing"}) {
    // The old content must be cleared even when the read fails, so a caller cannot mistake it for
    // the file's.
    std::string bytes = "stale";
    try {
      ReadFileSafe(W(name).c_str(), bytes);
      FAIL() << name;
    } catch (const SysFOException& e) {
      EXPECT_STREQ(e.What(), L"read file") << name;
      // An empty file and a folder are reported with the same code as a missing file, so callers
      // have one case to handle.
      EXPECT_EQ(e.GetErrorCode(), win32::ERROR_FILE_NOT_FOUND) << name;
    }
    EXPECT_TRUE(bytes.empty());
  }
}

TEST_F(WholeFileTest, WriteReplacesTheWholeFile) {
  // The old file is much longer than the new one, so an overwrite in place without truncation
  // would leave a tail of 'o'.
  WriteBytes(P("cfg"), std::string(1000, 'o'));
  const std::string fresh = "new content\r\n";
  WriteFileSafe(W("cfg").c_str(), fresh.data(), fresh.size());
  std::string bytes;
  ReadFileSafe(W("cfg").c_str(), bytes);
  EXPECT_EQ(bytes, fresh);
  // One entry means the temporary file was renamed and not left beside its target.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);
}

TEST_F(WholeFileTest, WritesNeverGoThroughALink) {
  fs::create_directories(P("outside"));
  fs::create_directories(P("game"));
  WriteBytes(P("outside/secret.txt"), "outside");
  fs::create_symlink(P("outside/secret.txt"), P("game/answer.xml"));
  fs::create_symlink(P("outside/secret.txt"), P("game/.test_file.txt"));
  const std::string fresh = "<answer/>";
  WriteFileSafe(W("game/answer.xml").c_str(), fresh.data(), fresh.size());
  // The probe writes a file in the folder, and a link planted under a predictable name could send
  // that write elsewhere.
  SysTestFolder(W("game").c_str());
  EXPECT_FALSE(fs::is_symlink(P("game/answer.xml")));
  EXPECT_EQ(ReadBytes(P("game/answer.xml")), fresh);
  // The probe has a name of its own: the link in the old name stays a link.
  EXPECT_TRUE(fs::is_symlink(P("game/.test_file.txt")));
  EXPECT_EQ(std::distance(fs::directory_iterator(P("game")), fs::directory_iterator()), 2);
  EXPECT_EQ(ReadBytes(P("outside/secret.txt")), "outside");
}

TEST_F(WholeFileTest, AFailedWriteKeepsTheOldFile) {
  // The rename over the target fails: it is a folder that is not empty.
  fs::create_directories(P("target/inside"));
  const std::string bytes = "x";
  EXPECT_THROW(WriteFileSafe(W("target").c_str(), bytes.data(), bytes.size()), SysException);
  EXPECT_TRUE(fs::is_directory(P("target/inside")));
  // Just the target itself is left, so the temporary file was removed after the rename failed.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);
  EXPECT_THROW(WriteFileSafe(W("no/such/folder/file").c_str(), bytes.data(), bytes.size()), SysException);
}

// A writer killed mid-write leaves "<file>.<suffix>.temp". A writer in
// another process at the same second and count must not meet that name.
TEST_F(WholeFileTest, ALeftoverOfAWriterInAnotherProcessNeverStopsAWrite) {
  // The clock stands still, so parent and child make their names from the same second.
  testing::FakeClock clock(0, std::chrono::system_clock::time_point(std::chrono::hours(480000)));
  const std::string file = P("app_type.xml");
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  // The child starts with a copy of the generator and its counter. With time equal too, the names
  // can differ just by something that belongs to the process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Dies as a writer killed before its rename: the temporary file stays.
    const std::string temp = file + UniqueNameGenerator::Instance().MakeTempSuffix().ToUtf8();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    // Seven bytes are the start of a document that is never finished, as a kill in mid-write would
    // leave it.
    const bool made = fd >= 0 && ::write(fd, "<protoc", 7) == 7;
    const char done = made ? 'y' : 'n';
    // The child leaves through _exit, because a normal return would run the parent's remaining
    // test code and remove the shared temporary folder.
    if (::write(pipe[1], &done, 1) != 1) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipe[1]);
  char done = 0;
  // The byte arrives after the leftover is on disk. As the parent has closed its own write end, a
  // child that dies early gives end of file here and not an endless wait.
  ASSERT_EQ(::read(pipe[0], &done, 1), 1);
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(done, 'y');

  const std::string fresh = "<protocol/>";
  WriteFileSafe(W("app_type.xml").c_str(), fresh.data(), fresh.size());
  EXPECT_EQ(ReadBytes(file), fresh);
  // The next save sweeps what the dead writer left.
  RemoveLeftoverTempFiles(W("app_type.xml").c_str());
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);
}

TEST_F(WholeFileTest, ATemporaryNameInUseIsPassedOver) {
  testing::FakeClock clock(0, std::chrono::system_clock::time_point(std::chrono::hours(480000)));
  auto& names = UniqueNameGenerator::Instance();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.Now().time_since_epoch()).count();
  // The next two names this process would make are taken already.
  std::vector<std::string> taken;
  // The counter is read but not advanced, so counter + 1 and counter + 2 give the names that the
  // write will try first. The frozen clock keeps the seconds equal.
  for (std::uint64_t ahead = 1; ahead <= 2; ++ahead) {
    const std::uint32_t hash =
        UniqueNameGenerator::Hash({static_cast<std::uint64_t>(seconds), names.Counter() + ahead, names.ProcessSalt()});
    taken.push_back(P("cfg") + String::Format(L".%08x.temp", hash).ToUtf8());
    WriteBytes(taken.back(), "someone else's");
  }
  const std::string fresh = "<info/>";
  WriteFileSafe(W("cfg").c_str(), fresh.data(), fresh.size());
  EXPECT_EQ(ReadBytes(P("cfg")), fresh);
  // The write has to move on to a third name and must not overwrite or remove files it did not
  // create.
  for (const std::string& name : taken) EXPECT_EQ(ReadBytes(name), "someone else's");
}

TEST_F(WholeFileTest, OnlyLeftoversOfDeadWritersAreSwept) {
  WriteBytes(P("cfg"), "<info/>");
  // A leftover has the target's name, a dot, eight lowercase hex digits and .temp.
  const std::vector<std::string> swept{"cfg.0123abcd.temp", "cfg.ffffffff.temp"};
  for (const std::string& name : swept) WriteBytes(P(name), "left");
  // Each name breaks that form in one way: capital digits, seven digits, text after .temp, two
  // other base names and another ending.
  const std::vector<std::string> kept{"cfg.0123ABCD.temp", "cfg.0123abc.temp", "cfg.0123abcd.temp.x",
                                      "other.0123abcd.temp", "cfgx.0123abcd.temp", "cfg.0123abcd.killme"};
  for (const std::string& name : kept) WriteBytes(P(name), "other");
  // A writer at work holds its lock.
  WriteBytes(P("cfg.89abcdef.temp"), "being written");
  // A flock belongs to the open file, not to the process, so the sweep's own open of this file
  // meets the lock even within one process.
  const int live = ::open(P("cfg.89abcdef.temp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  // A link of that form is no file of ours: neither it nor its target goes.
  WriteBytes(P("target"), "target");
  fs::create_symlink(P("target"), P("cfg.deadbeef.temp"));

  RemoveLeftoverTempFiles(W("cfg").c_str());
  for (const std::string& name : swept) EXPECT_FALSE(fs::exists(P(name))) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(P(name))) << name;
  EXPECT_EQ(ReadBytes(P("cfg.89abcdef.temp")), "being written");
  EXPECT_TRUE(fs::is_symlink(P("cfg.deadbeef.temp")));
  EXPECT_EQ(ReadBytes(P("target")), "target");
  EXPECT_EQ(ReadBytes(P("cfg")), "<info/>");
  ::close(live);
  // Closing the descriptor released the lock, so the same file now counts as a leftover and goes.
  RemoveLeftoverTempFiles(W("cfg").c_str());
  EXPECT_FALSE(fs::exists(P("cfg.89abcdef.temp")));
}

TEST_F(WholeFileTest, FolderTestLeavesNoTrace) {
  // The empty name stands for the temporary folder itself.
  SysTestFolder(W("").c_str());
  EXPECT_TRUE(fs::is_empty(temp_.path()));
  try {
    SysTestFolder(W("missing").c_str());
    FAIL();
  } catch (const SysFOException&) {
    FAIL() << "a plain system error is expected";
  } catch (const SysException& e) {
    // The probe reports a missing folder as a plain SysException, in contrast to the
    // SysFOException of a failed read.
    EXPECT_EQ(e.GetErrorCode(), win32::ERROR_FILE_NOT_FOUND);
  }
}


// Launchers and their threads probe one folder at once: no probe stops
// another, and none is left behind.
TEST_F(WholeFileTest, ConcurrentFolderTestsNeverMeet) {
  // Eight threads with 300 probes each make 2400 probes of one folder, many within the same
  // second, so the clock alone could not keep their names apart.
  constexpr int kThreads = 8;
  constexpr int kProbes = 300;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  const String folder = W("");
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kProbes; ++i) {
        try {
          SysTestFolder(folder.c_str());
        } catch (const SysException&) {
          // An exception that leaves a thread function ends the process, so failures are counted
          // here and compared after the join.
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(fs::is_empty(temp_.path()));
}

// The write of the probe fails as on a full disk (the file-size limit,
// with its signal ignored, fails it with EFBIG): the probe still goes.
TEST_F(WholeFileTest, AFolderTestWhoseWriteFailsLeavesNoProbe) {
  struct FileSizeLimit {
    rlimit old{};
    struct sigaction oldAction {};
    explicit FileSizeLimit(rlim_t bytes) {
      ::getrlimit(RLIMIT_FSIZE, &old);
      // By default SIGXFSZ kills the process. Once it is ignored, the write returns an error that
      // the code can handle.
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGXFSZ, &ignore, &oldAction);
      rlimit limited = old;
      // Lowers just the soft limit. The hard limit stays, so the destructor may raise the soft one
      // again without special rights.
      limited.rlim_cur = bytes;
      ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit and the signal action hold for the whole process, so they must be put back even
    // when an exception passes through.
    ~FileSizeLimit() {
      ::setrlimit(RLIMIT_FSIZE, &old);
      ::sigaction(SIGXFSZ, &oldAction, nullptr);
    }
  };
  // The result is carried out of the block so that the checks run after the limit is lifted, since
  // the test's own output to a file could hit it too.
  std::optional<std::uint32_t> failure;
  {
    // With a limit of one byte, a longer write stores one byte at most and then fails, so the
    // probe file exists when the error comes.
    const FileSizeLimit full(1);
    try {
      SysTestFolder(W("").c_str());
    } catch (const SysException& e) {
      failure = e.GetErrorCode();
    }
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(*failure, 0u);
  EXPECT_TRUE(fs::is_empty(temp_.path()));
}

}  // namespace
}  // namespace zm::utils
