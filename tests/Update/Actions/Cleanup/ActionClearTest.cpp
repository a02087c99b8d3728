/*
 * Builds real files in a temporary folder, steps a cleanup action until it reports done, then
 * checks which files survived and what was logged. The age tests read a file's creation time back
 * through ActionClearUpdates and place a FakeClock relative to it, so the files stay new and the
 * clock moves instead. Kept names are registered through a static call before the action is
 * created, so they do not belong to one action. The temp-file and killme tests use no clock,
 * because there the path, name or size decides.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "Update/Actions/Cleanup/ActionClear.h"
#include "Update/Actions/Cleanup/ActionClearUpdates.h"
#include "Update/Actions/Cleanup/ActionDeleteKillme.h"
#include "support/FakeClock.h"
#include "support/GlobalConfig.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// Taken from the action, so the boundary cases follow its limit instead of repeating it.
constexpr std::int64_t kWeekMs = ActionClearUpdates::kMaxAgeMs;

// Creates missing parent folders first. With 0 bytes it makes an empty file, which the killme
// sweep treats differently from one with content.
void Write(const fs::path& path, std::size_t bytes = 4) {
  fs::create_directories(path.parent_path());
  testing::WriteBytes(path.string(), std::string(bytes, 'x'));
}

// Both checks are non-fatal: if the time cannot be read, the failure is recorded and 0 is
// returned, so the calling test carries on with a clock near the epoch.
std::int64_t CreationMs(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  const std::optional<std::int64_t> created = ActionClearUpdates::GetCreationTimeMs(fd);
  ::close(fd);
  EXPECT_TRUE(created) << path;
  return created.value_or(0);
}

system_clock::time_point At(std::int64_t ms) { return system_clock::time_point(milliseconds(ms)); }

// Steps the action as its owner does until it is done.
void RunToDone(Action& action) {
  // Uses the real steady clock, so a worker that never finishes fails the test after 60 seconds
  // instead of hanging it, even while a FakeClock is in place.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!action.IsDone() && std::chrono::steady_clock::now() < limit) action.Step();
  // A failed ASSERT leaves only this helper; the calling test still runs its remaining checks.
  ASSERT_TRUE(action.IsDone());
  EXPECT_FALSE(action.IsFailed());
}

// A file that no deletion can remove, even for the super-user; given back
// as it was when the test ends.
class Undeletable {
 public:
  explicit Undeletable(const fs::path& file) : file_(file) {
    // Unlinking needs write permission on the folder, not on the file, so an ordinary user is
    // stopped by taking that away. The super-user ignores permissions and needs the immutable flag
    // instead.
    if (::geteuid() != 0) {
      fs::permissions(file.parent_path(), fs::perms::owner_write, fs::perm_options::remove);
      // Reached only on success, since this overload of permissions throws on an error.
      made_ = true;
      return;
    }
    const int fd = ::open(file.c_str(), O_RDONLY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // Added to the flags just read, because the set call replaces the whole set.
      flags |= FS_IMMUTABLE_FL;
      // Stays false where the file system or the process's privileges do not allow the flag.
      made_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
  }
  // Takes back the same change the constructor made; otherwise the file would also resist removal
  // of the temporary folder.
  ~Undeletable() {
    if (!made_) return;
    if (::geteuid() != 0) {
      fs::permissions(file_.parent_path(), fs::perms::owner_write, fs::perm_options::add);
      return;
    }
    const int fd = ::open(file_.c_str(), O_RDONLY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
  // Must be checked before relying on the guard, as the constructor does not report failure in
  // another way.
  bool Made() const { return made_; }

 private:
  fs::path file_;
  bool made_ = false;
};

class ActionClearTest : public testing::GlobalConfigTest {
 protected:
  fs::path updates_ = folder_.path() / "Updates";
};

// Age counts as a distance in either direction: exactly one week before or after creation keeps
// the file, and one millisecond more deletes it.
TEST_F(ActionClearTest, UpdatesOlderThanAWeekGoInUtc) {
  const fs::path file = updates_ / "sub" / "clear-test-week.bin";
  Write(file);
  const std::int64_t created = CreationMs(file);
  struct Case {
    const char* why;
    std::int64_t now;
    bool deleted;
  } cases[] = {
      {"exactly 7 days", created + kWeekMs, false},
      {"7 days in the future", created - kWeekMs, false},
      {"a moment ago", created + 1, false},
      {"more than 7 days in the future", created - kWeekMs - 1, true},
      {"7 days and 1 ms", created + kWeekMs + 1, true},
  };
  for (const Case& c : cases) {
    // The fourth case deletes the file, so the fifth starts with a new one that has a later
    // creation time.
    if (!fs::exists(file)) Write(file);
    // Shifts the case by the difference between the two files. If the first was created at 1000
    // and its replacement at 1500, a case of 1000 + week + 1 becomes 1500 + week + 1, and the age
    // is still one millisecond over.
    testing::FakeClock clock(0, At(c.now + (CreationMs(file) - created)));
    ActionClearUpdates action(L"clear");
    action.AddFolder(String(updates_.c_str()).c_str());
    EXPECT_EQ(action.GetProgress(), 0.0);
    RunToDone(action);
    EXPECT_EQ(!fs::exists(file), c.deleted) << c.why;
    // Progress stays at 0 when no file was due for deletion, even though the action is done.
    EXPECT_EQ(action.GetProgress(), c.deleted ? 1.0 : 0.0) << c.why;
    EXPECT_TRUE(fs::is_directory(updates_ / "sub")) << c.why;  // folders always stay
  }
}

TEST_F(ActionClearTest, KeptNamesLinksAndFoldersStay) {
  // Registered with a full Windows path, yet matched by its last component alone, in whatever
  // subfolder that name turns up.
  ActionClearUpdates::KeepFile(L"C:\\somewhere\\kept-by-name.zmpkg.001");
  const fs::path outside = folder_.path() / "outside" / "precious";
  Write(outside);
  Write(updates_ / "kept-by-name.zmpkg.001");
  Write(updates_ / "deep" / "er" / "kept-by-name.zmpkg.001");
  Write(updates_ / "KEPT-BY-NAME.zmpkg.001");
  Write(updates_ / "deep" / "clear-test-stale.bin");
  fs::create_directories(updates_ / "empty");
  // The link targets are as stale as the rest, so their survival shows that links are neither
  // removed nor followed.
  fs::create_symlink(outside, updates_ / "link-to-file");
  fs::create_directory_symlink(outside.parent_path(), updates_ / "link-to-folder");

  testing::FakeClock clock(0, At(CreationMs(updates_ / "deep" / "clear-test-stale.bin") + 2 * kWeekMs));
  ActionClearUpdates action(L"clear");
  // Appending an empty component leaves a trailing separator, a form of the folder path the action
  // must accept too.
  action.AddFolder(String((updates_ / "").c_str()).c_str());
  RunToDone(action);

  EXPECT_TRUE(fs::exists(updates_ / "kept-by-name.zmpkg.001"));
  EXPECT_TRUE(fs::exists(updates_ / "deep" / "er" / "kept-by-name.zmpkg.001"));
  EXPECT_FALSE(fs::exists(updates_ / "KEPT-BY-NAME.zmpkg.001"));  // case counts
  EXPECT_FALSE(fs::exists(updates_ / "deep" / "clear-test-stale.bin"));
  EXPECT_TRUE(fs::is_directory(updates_ / "empty"));
  EXPECT_TRUE(fs::is_symlink(updates_ / "link-to-file"));
  EXPECT_TRUE(fs::is_symlink(updates_ / "link-to-folder"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(ActionClearUpdates::IsKept(L"kept-by-name.zmpkg.001"));
  EXPECT_FALSE(ActionClearUpdates::IsKept(L"KEPT-BY-NAME.zmpkg.001"));
  // The upper-case name and the stale file.
  EXPECT_EQ(log_.Count(L"clear updates: deleted file="), 2);
}

TEST_F(ActionClearTest, AFileThatWillNotGoIsRetriedFiveTimes) {
  const fs::path stuck = updates_ / "a" / "clear-test-stuck.bin";
  const fs::path next = updates_ / "b" / "clear-test-next.bin";
  Write(stuck);
  Write(next);
  // Made after both files are written, and destroyed after the action because it is declared
  // first.
  Undeletable guard(stuck);
  if (!guard.Made()) GTEST_SKIP() << "no way to make a file undeletable here";
  testing::FakeClock clock(0, At(CreationMs(next) + 2 * kWeekMs));
  ActionClearUpdates action(L"clear");
  action.AddFolder(String(updates_.c_str()).c_str());
  RunToDone(action);

  EXPECT_TRUE(fs::exists(stuck));
  EXPECT_FALSE(fs::exists(next));
  // The start of a retry line, up to the error text, which depends on the system.
  const String retryLine = String::Format(L"\tclear updates: delete: file=\"%s\", what=\"", String(stuck.c_str()));
  EXPECT_EQ(log_.Count(retryLine), 5);
  for (int retry = 1; retry <= 5; ++retry) {
    EXPECT_EQ(log_.Count(String::Format(L"\" ... retrying in 1 sec (retry %d of 5)", retry)), 1) << retry;
  }
  EXPECT_EQ(log_.Count(L"(retry "), 5);
  // One sleep per retry, counted by the fake clock.
  EXPECT_EQ(clock.Sleeps(), 5);
  EXPECT_EQ(log_.Count(L"ERROR:\t"), 1);
  // One of the two queued files was deleted: 1 / 2.
  EXPECT_DOUBLE_EQ(action.GetProgress(), 0.5);
}

TEST_F(ActionClearTest, AMissingFolderIsLoggedAndTheActionStillEndsDone) {
  Write(updates_ / "clear-test-old.bin");
  testing::FakeClock clock(0, At(CreationMs(updates_ / "clear-test-old.bin") + 2 * kWeekMs));
  ActionClearUpdates action(L"clear");
  action.AddFolder(String(updates_.c_str()).c_str());
  action.AddFolder(String((folder_.path() / "missing").c_str()).c_str());
  // RunToDone also expects IsFailed to be false, so a missing folder costs an ERROR line but not
  // the result.
  RunToDone(action);
  EXPECT_EQ(log_.Count(L"ERROR:\t"), 1);
  EXPECT_TRUE(fs::exists(updates_ / "clear-test-old.bin"));  // nothing is deleted, not even what was queued before
}

TEST_F(ActionClearTest, AGivenFileIsJudgedLikeAnyOther) {
  const fs::path old = updates_ / "clear-test-given-old.bin";
  const fs::path kept = updates_ / "clear-test-given-kept.bin";
  Write(old);
  Write(kept);
  ActionClearUpdates::KeepFile(String(kept.c_str()));
  // Based on the later of the two creation times, so both files are past the limit and only the
  // kept name can save one.
  testing::FakeClock clock(0, At(std::max(CreationMs(old), CreationMs(kept)) + 2 * kWeekMs));
  ActionClearUpdates action(L"clear");
  action.AddFolder(String(old.c_str()).c_str());
  action.AddFolder(String(kept.c_str()).c_str());
  RunToDone(action);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::is_directory(updates_));
}

TEST_F(ActionClearTest, TempFilesGoWithEverythingBelowThem) {
  const fs::path data = folder_.path() / "UpdatesData";
  const fs::path outside = folder_.path() / "outside";
  Write(outside / "precious");
  Write(data / "temp" / "a" / "b" / "file");
  Write(data / "temp" / "top");
  // The link itself must go with its folder, while the file behind it stays.
  fs::create_directory_symlink(outside, data / "temp" / "a" / "link");
  Write(data / "stray.bin");
  Write(data / "client" / "keep");

  ActionClearTempFiles action(L"clear");
  EXPECT_EQ(action.GetProgress(), 0.0);
  action.AddFolder(String((data / "temp").c_str()).c_str());
  action.AddFolder(String((data / "stray.bin").c_str()).c_str());
  RunToDone(action);

  EXPECT_FALSE(fs::exists(data / "temp"));
  EXPECT_FALSE(fs::exists(data / "stray.bin"));
  EXPECT_TRUE(fs::exists(data / "client" / "keep"));
  EXPECT_TRUE(fs::exists(outside / "precious"));
  EXPECT_EQ(action.GetProgress(), 1.0);
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(ActionClearTest, DeletingTheActionStopsItsWorker) {
  // At a millisecond or more per entry, 300 files keep the worker busy for at least 300 ms.
  for (int i = 0; i < 300; ++i) Write(folder_.path() / "UpdatesData" / "temp" / std::to_string(i));
  {
    ActionClearTempFiles action(L"clear");
    action.AddFolder(String((folder_.path() / "UpdatesData" / "temp").c_str()).c_str());
    // A single step sets the work going; the end of the block then destroys the action in the
    // middle of it.
    action.Step();
  }
  // Each entry takes at least a millisecond, so the worker was stopped long
  // before it could have deleted everything.
  EXPECT_TRUE(fs::exists(folder_.path() / "UpdatesData" / "temp"));
}

TEST_F(ActionClearTest, KillmeSweepOfTheGameFolder) {
  const fs::path game = folder_.path();
  // A sibling of the game folder, because anything inside would be swept as well.
  const fs::path outside = game.parent_path() / (game.filename().string() + "-outside");
  Write(outside / "z.killme");
  // A .killme file goes from any depth if it is not empty, its extension is in lower case and no
  // part of its path below the game folder starts with a dot. The diff extensions count only below
  // res/packages, and there too an empty file stays.
  struct Entry {
    fs::path path;
    std::size_t bytes;
    bool deleted;
  } entries[] = {
      {game / "bin" / "SorvoLauncher.exe.0000abcd.killme", 4, true},
      {game / "deep" / "er" / "x.killme", 4, true},
      {game / "empty.killme", 0, false},
      {game / "upper.KILLME", 4, false},
      {game / ".hidden" / "y.killme", 4, false},
      {game / ".dot.killme", 4, false},
      {game / "res" / "packages" / "f.bdiff", 4, true},
      {game / "res" / "packages" / "sub" / "g.xdiff512", 4, true},
      {game / "res" / "packages" / "sub" / "h.rdiff", 4, true},
      {game / "res" / "packages" / "f.txt", 4, false},
      {game / "res" / "packages" / "empty.xdiff", 0, false},
      {game / "other" / "f.bdiff", 4, false},
  };
  for (const Entry& entry : entries) Write(entry.path, entry.bytes);
  fs::create_symlink(outside / "z.killme", game / "link.killme");
  fs::create_directory_symlink(outside, game / "linked");

  ActionDeleteKillme action(L"launcher");
  RunToDone(action);

  for (const Entry& entry : entries) EXPECT_EQ(!fs::exists(entry.path), entry.deleted) << entry.path;
  EXPECT_TRUE(fs::is_symlink(game / "link.killme"));
  EXPECT_TRUE(fs::exists(outside / "z.killme"));
  // Lies beyond the temporary folder, so the test has to remove it itself.
  fs::remove_all(outside);
}

}  // namespace
}  // namespace zm
