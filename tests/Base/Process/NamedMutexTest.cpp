/*
 * Tests named mutexes within one process, where a hold belongs to the thread and not to the
 * object. Contention therefore has to come from a second thread, which creates its own object for
 * the same name. Behind a name stands a lock file in the private runtime folder, so the later
 * tests look at the name and mode of that file and at folders and links that must be refused.
 */
#include "Base/Process/NamedMutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "Platform/Files/RuntimeFolder.h"
#include "support/FakeClock.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::ipc {
namespace {

using win32::E_FAIL;
using win32::S_OK;

constexpr win32::HRESULT kTimeout = static_cast<win32::HRESULT>(0x80070102u);

class NamedMutexTest : public ::testing::Test {
 protected:
  // What another thread gets from TryLock on the name.
  static win32::HRESULT TryFromOtherThread(const String& name, std::uint32_t timeoutMs) {
    win32::HRESULT result = E_FAIL;
    // The join finishes the call before result is read. The temporary NamedMutex ends with its
    // statement, so a lock won here is released again and does not disturb later checks.
    std::thread([&] { result = NamedMutex(name).TryLock(timeoutMs); }).join();
    return result;
  }

  testing::TempFolder temp_;
  testing::ScopedEnvironment runtime_{platform::kRuntimeFolderVariable, temp_ / "run"};
};

TEST_F(NamedMutexTest, HoldsAreCountedPerThread) {
  {
    NamedMutex mutex(L"zmlcfglock_A");
    EXPECT_EQ(mutex.Lock(), S_OK);
    EXPECT_EQ(mutex.Lock(), S_OK);
    EXPECT_EQ(mutex.HoldCount(), 2u);
    // A second object of the same thread enters too, as a thread-owned mutex does.
    NamedMutex again(L"zmlcfglock_A");
    EXPECT_EQ(again.TryLock(0), S_OK);
    EXPECT_EQ(again.Unlock(), S_OK);
    EXPECT_EQ(TryFromOtherThread(L"zmlcfglock_A", 0), kTimeout);
    // Gives back one of the two holds of mutex; the other still keeps the second thread out.
    EXPECT_EQ(mutex.Unlock(), S_OK);
    EXPECT_EQ(TryFromOtherThread(L"zmlcfglock_A", 0), kTimeout);
  }
  // The destructor released the last hold.
  EXPECT_EQ(TryFromOtherThread(L"zmlcfglock_A", 0), S_OK);
}

TEST_F(NamedMutexTest, UnlockWithoutHoldChangesNothing) {
  NamedMutex mutex(L"m");
  EXPECT_EQ(mutex.Unlock(), E_FAIL);
  EXPECT_EQ(mutex.HoldCount(), 0u);
  EXPECT_EQ(mutex.TryLock(0), S_OK);
  EXPECT_EQ(mutex.Unlock(), S_OK);
  EXPECT_EQ(mutex.Unlock(), E_FAIL);
}

TEST_F(NamedMutexTest, TimeOutRunsOnTheProcessClock) {
  testing::FakeClock clock;
  NamedMutex mutex(L"m");
  ASSERT_EQ(mutex.Lock(), S_OK);
  EXPECT_EQ(TryFromOtherThread(L"m", 5000), kTimeout);
  // The sleep counted by the fake clock must reach the full 5000 ms and may exceed it by less than
  // 100 ms, which leaves room for waiting in steps.
  EXPECT_GE(clock.SleptMs(), 5000u);
  EXPECT_LT(clock.SleptMs(), 5100u);
}

// Whether the thread sits in the kernel's wait for a file lock, as the
// system shows it: proof that a wait really blocks, not just that it had not
// run yet. Polls until then or until done is set (a bound keeps a fault from
// hanging the test).
bool SeenBlockedInFileLock(pid_t thread, const std::atomic<bool>& done) {
  const std::string file = "/proc/self/task/" + std::to_string(thread) + "/syscall";
  // The file in /proc begins with the number of the system call in which the thread is blocked.
  // The added space makes the whole number count: "73 " does not match a line that starts with
  // 730.
  const std::string flock = std::to_string(SYS_flock) + " ";
  // 20000 polls with 1 ms of sleep each last at least 20 seconds. Once done is set, the waiter has
  // the lock and can no longer be seen waiting, so the loop ends early with false.
  for (int poll = 0; poll < 20000 && !done; ++poll) {
    std::ifstream in(file);
    std::string line;
    if (std::getline(in, line) && line.compare(0, flock.size(), flock) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(NamedMutexTest, AWaiterBlocksUntilTheRelease) {
  NamedMutex mutex(L"m");
  ASSERT_EQ(mutex.Lock(), S_OK);
  std::atomic<pid_t> waiterThread{0};
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    // Published before the lock is tried, because the path in /proc needs the kernel's thread id;
    // 0 means that the waiter has not started yet.
    waiterThread = static_cast<pid_t>(::syscall(SYS_gettid));
    NamedMutex mine(L"m");
    EXPECT_EQ(mine.Lock(), S_OK);
    entered = true;
  });
  while (waiterThread == 0) std::this_thread::yield();
  EXPECT_TRUE(SeenBlockedInFileLock(waiterThread, entered));
  EXPECT_FALSE(entered);
  EXPECT_EQ(mutex.Unlock(), S_OK);
  waiter.join();
  EXPECT_TRUE(entered);
}

// Other characters become the percent-encoded bytes of their UTF-8 form: U+00FC has the bytes C3
// BC and gives %C3%BC. Since a slash becomes %2F, "../x" names the file ..%2Fx inside the folder
// and does not lead out of it.
TEST_F(NamedMutexTest, NamesBecomeFilesOfThePrivateFolder) {
  const struct {
    const wchar_t* name;
    const char* file;
  } cases[] = {
      {L"zmlcfglock_9F04F41A", "zmlcfglock_9F04F41A.lock"},
      {L"../x", "..%2Fx.lock"},
      {L"Local\\sorvo m\u00FC", "Local%5Csorvo%20m%C3%BC.lock"},
  };
  for (const auto& c : cases) {
    NamedMutex mutex(c.name);
    EXPECT_EQ(mutex.TryLock(0), S_OK);
    struct stat info {};
    // lstat does not follow links, so the checks below are about the entry itself and not about a
    // link's target.
    ASSERT_EQ(lstat((temp_ / (std::string("run/") + c.file)).c_str(), &info), 0) << c.file;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

// Mode 0755 opens the first folder to others. The second is a symbolic link, refused although it
// leads to a folder with the private mode 0700.
TEST_F(NamedMutexTest, AFolderOthersCouldUseIsRefused) {
  ASSERT_EQ(mkdir((temp_ / "open").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((temp_ / "real").c_str(), 0700), 0);
  ASSERT_EQ(symlink((temp_ / "real").c_str(), (temp_ / "link").c_str()), 0);
  for (const char* folder : {"open", "link"}) {
    testing::ScopedEnvironment runtime(platform::kRuntimeFolderVariable, temp_ / folder);
    NamedMutex mutex(L"m");
    EXPECT_EQ(mutex.Lock(), E_FAIL) << folder;
    EXPECT_EQ(mutex.Unlock(), E_FAIL) << folder;
  }
}

TEST_F(NamedMutexTest, ALinkInPlaceOfTheLockFileIsRefused) {
  // The folder is made ahead of the mutex, so that a link can already lie where the lock file of
  // "m" belongs. Its target does not exist, so a Lock that followed the link could create a file
  // outside the folder.
  ASSERT_TRUE(platform::EnsurePrivateFolder(temp_ / "run"));
  ASSERT_EQ(symlink((temp_ / "elsewhere").c_str(), (temp_ / "run/m.lock").c_str()), 0);
  EXPECT_EQ(NamedMutex(L"m").Lock(), E_FAIL);
}

}  // namespace
}  // namespace zm::ipc
