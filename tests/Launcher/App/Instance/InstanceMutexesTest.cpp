// The instance mutexes of a start that does not wait for a running
// launcher: a mutex held elsewhere is refused at once, a free one is held
// against everyone else until released, and the two names stay apart.

#include "Launcher/App/Instance/InstanceMutexes.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr wchar_t kLauncherName[] = L"instance_mutexes_test_launcher";
constexpr wchar_t kClientName[] = L"instance_mutexes_test_client";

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
    InstanceMutexes mutexes(kLauncherName, kClientName, options);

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
    InstanceMutexes running(kLauncherName, kClientName, options);
    ASSERT_TRUE(running.AcquireClientMutex());
    bool second = true;
    std::thread([&] { second = InstanceMutexes(kLauncherName, kClientName, options).AcquireClientMutex(); }).join();
    EXPECT_FALSE(second);
    running.ReleaseClientMutex();
  }
}

}  // namespace
