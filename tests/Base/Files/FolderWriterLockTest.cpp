// The lock of one writer per folder. A second FolderWriterLock stands for
// another process: flock excludes open files, not processes.

#include "Base/Files/FolderWriterLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "Base/Files/NativePath.h"
#include "support/Processes/LockWaiters.h"
#include "support/Processes/Unprivileged.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

namespace fs = std::filesystem;
using Outcome = FolderWriterLock::Outcome;

class FolderWriterLockTest : public ::testing::Test {
 protected:
  String Root() const { return FromNativePath(game_); }
  std::string LockFile() const { return game_ + "/UpdatesData/launcher.lock"; }

  testing::TempFolder temp_;
  std::string game_ = temp_ / "game";
};

TEST_F(FolderWriterLockTest, OneWriterHoldsItUntilItLetsGo) {
  fs::create_directories(game_);
  FolderWriterLock first;
  ASSERT_EQ(first.Take(Root(), kGameFolderLockFile, false), Outcome::kTaken);
  EXPECT_TRUE(first.IsHeld());
  // The folder of the lock file was made for it.
  EXPECT_TRUE(fs::is_regular_file(LockFile()));

  FolderWriterLock second;
  EXPECT_EQ(second.Take(Root(), kGameFolderLockFile, false), Outcome::kHeldElsewhere);
  EXPECT_FALSE(second.IsHeld());
  first.Release();
  first.Release();
  EXPECT_EQ(second.Take(Root(), kGameFolderLockFile, false), Outcome::kTaken);
  EXPECT_EQ(first.Take(Root(), kGameFolderLockFile, false), Outcome::kHeldElsewhere);
}

TEST_F(FolderWriterLockTest, AWaitingWriterGetsItWhenTheHolderLetsGo) {
  fs::create_directories(game_);
  FolderWriterLock holder;
  ASSERT_EQ(holder.Take(Root(), kGameFolderLockFile, false), Outcome::kTaken);
  FolderWriterLock waiter;
  std::future<Outcome> waited =
      std::async(std::launch::async, [&] { return waiter.Take(Root(), kGameFolderLockFile, true); });
  // Let go only once the waiter is blocked on the lock.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!testing::SomeoneWaitsForLock(LockFile())) {
    if (waited.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready ||
        std::chrono::steady_clock::now() > bound) {
      holder.Release();
      FAIL() << "it did not wait";
    }
  }
  holder.Release();
  EXPECT_EQ(waited.get(), Outcome::kTaken);
  EXPECT_EQ(holder.Take(Root(), kGameFolderLockFile, false), Outcome::kHeldElsewhere);
}

// A link in the lock file's place or on the way to it is never followed:
// no lock, and what it points to stays as it was.
TEST_F(FolderWriterLockTest, ALinkIsNeverFollowed) {
  const std::string outside = temp_ / "outside";
  fs::create_directories(outside);
  testing::WriteBytes(outside + "/target", "outside");
  for (const bool linkedFolder : {false, true}) {
    SCOPED_TRACE(linkedFolder);
    fs::remove_all(game_);
    fs::create_directories(game_);
    if (linkedFolder) {
      fs::create_directory_symlink(outside, game_ + "/UpdatesData");
    } else {
      fs::create_directories(game_ + "/UpdatesData");
      fs::create_symlink(outside + "/target", LockFile());
    }
    FolderWriterLock lock;
    String why;
    EXPECT_EQ(lock.Take(Root(), kGameFolderLockFile, false, &why), Outcome::kNone);
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_EQ(testing::ReadBytes(outside + "/target"), "outside");
    EXPECT_FALSE(fs::exists(outside + "/launcher.lock"));
  }
}

// As an ordinary user: a lock file it may not write (another user's) still
// locks; a folder it may not write takes no lock and makes nothing.
TEST_F(FolderWriterLockTest, TheRightsOfTheUserDecideWhetherALockIsTaken) {
  fs::create_directories(game_);
  const std::string closed = temp_ / "closed";
  fs::create_directories(closed);
  testing::RunUnprivileged(temp_.path(), [&] {
    {
      FolderWriterLock made;
      ASSERT_EQ(made.Take(Root(), kGameFolderLockFile, false), Outcome::kTaken);
    }
    fs::permissions(LockFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    FolderWriterLock first;
    EXPECT_EQ(first.Take(Root(), kGameFolderLockFile, false), Outcome::kTaken);
    FolderWriterLock second;
    EXPECT_EQ(second.Take(Root(), kGameFolderLockFile, false), Outcome::kHeldElsewhere);

    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
    FolderWriterLock none;
    EXPECT_EQ(none.Take(FromNativePath(closed), kGameFolderLockFile, false), Outcome::kNone);
    EXPECT_TRUE(fs::is_empty(closed));
  });
}

}  // namespace
}  // namespace zm::utils
