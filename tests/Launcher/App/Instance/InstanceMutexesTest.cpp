// The instance mutexes of a start that does not wait for a running
// launcher: a mutex held elsewhere is refused at once, a free one is held
// against everyone else until released, and the two names stay apart. The
// game folder's lock keeps out launchers whose mutexes live elsewhere.

#include "Launcher/App/Instance/InstanceMutexes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "Base/Files/FolderWriterLock.h"
#include "Base/Files/NativePath.h"
#include "support/Processes/LockWaiters.h"
#include "support/TempFolder.h"

namespace {

constexpr wchar_t kLauncherName[] = L"instance_mutexes_test_launcher";
constexpr wchar_t kClientName[] = L"instance_mutexes_test_client";
// The single-instance mutex of a launcher of another session: another
// runtime folder, so another object.
constexpr wchar_t kOtherSessionName[] = L"instance_mutexes_test_other_session";

zm::String NoGameFolder() { return zm::String(); }

// Whether another thread, as another instance would, gets the mutex now.
bool FreeForOthers(const wchar_t* name) {
  bool free = false;
  std::thread([&] { free = zm::ipc::NamedMutex(name).TryLock(0) == zm::win32::S_OK; }).join();
  return free;
}

TEST(InstanceMutexesTest, AStartThatDoesNotQueueGivesUpOrHolds) {
  for (const wchar_t* line : {L"", L"-background", L"-session_id 7"}) {
    SCOPED_TRACE(zm::String(line).ToUtf8());
    CommandLineOptions options;
    options.Parse(line);
    InstanceMutexes mutexes(kLauncherName, kClientName, options, NoGameFolder);

    EXPECT_TRUE(mutexes.AcquireLauncherMutex());
    EXPECT_FALSE(FreeForOthers(kLauncherName));
    EXPECT_TRUE(FreeForOthers(kClientName));
    EXPECT_TRUE(mutexes.AcquireClientMutex());
    EXPECT_FALSE(FreeForOthers(kClientName));
    mutexes.ReleaseClientMutex();
    EXPECT_TRUE(FreeForOthers(kClientName));
    EXPECT_FALSE(FreeForOthers(kLauncherName));
    mutexes.ReleaseLauncherMutex();
    EXPECT_TRUE(FreeForOthers(kLauncherName));
    // Releasing again finds nothing to release.
    mutexes.ReleaseLauncherMutex();

    // A second instance, on its own thread as in its own process, is refused.
    InstanceMutexes running(kLauncherName, kClientName, options, NoGameFolder);
    ASSERT_TRUE(running.AcquireClientMutex());
    bool second = true;
    std::thread([&] { second = InstanceMutexes(kLauncherName, kClientName, options, NoGameFolder).AcquireClientMutex(); }).join();
    EXPECT_FALSE(second);
    running.ReleaseClientMutex();
  }
}

TEST(InstanceMutexesTest, TheGameFolderKeepsOutLaunchersOfOtherSessions) {
  zm::testing::TempFolder game;
  const auto folder = [&game] { return zm::utils::FromNativePath(game.path().string()); };
  const std::string lockFile = (game.path() / "UpdatesData" / "launcher.lock").string();
  CommandLineOptions plain;
  plain.Parse(L"-background");
  CommandLineOptions queued;
  queued.Parse(L"-restart");

  InstanceMutexes running(kLauncherName, kClientName, plain, folder);
  ASSERT_TRUE(running.AcquireLauncherMutex());
  EXPECT_TRUE(std::filesystem::is_regular_file(lockFile));
  EXPECT_FALSE(InstanceMutexes(kOtherSessionName, kClientName, plain, folder).AcquireLauncherMutex());
  // Its own mutex stays free: only the game folder kept it out.
  EXPECT_TRUE(FreeForOthers(kOtherSessionName));

  // A start that queues waits for the game folder too, and gets it when
  // the running launcher lets its mutex go.
  InstanceMutexes waiting(kOtherSessionName, kClientName, queued, folder);
  std::future<bool> waited = std::async(std::launch::async, [&] {
    const bool taken = waiting.AcquireLauncherMutex();
    waiting.ReleaseLauncherMutex();
    return taken;
  });
  const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!zm::testing::SomeoneWaitsForLock(lockFile) && std::chrono::steady_clock::now() < bound &&
         waited.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
  }
  EXPECT_TRUE(zm::testing::SomeoneWaitsForLock(lockFile)) << "the queued start did not wait";
  running.ReleaseLauncherMutex();
  EXPECT_TRUE(waited.get());
  EXPECT_TRUE(InstanceMutexes(kOtherSessionName, kClientName, plain, folder).AcquireLauncherMutex());
}

}  // namespace
