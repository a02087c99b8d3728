// The named objects between real processes.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "Base/Process/ConfigurationLock.h"
#include "Base/Process/LocationUid.h"
#include "Base/Process/NamedEvent.h"
#include "Base/Process/NamedMutex.h"
#include "Platform/Registry/Registry.h"
#include "Platform/Files/RuntimeFolder.h"
#include "support/Processes/ChildProcess.h"
#include "support/Desktop/RecordingTarget.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::ipc {
namespace {

using testing::ChildProcess;
using win32::S_OK;

// The result of TryLock when its time runs out while another holder keeps the mutex.
constexpr win32::HRESULT kTimeout = static_cast<win32::HRESULT>(0x80070102u);

// Each test gets its own runtime folder, and the children it starts have to use the same one,
// because the named objects of both sides meet there. runtime_ follows temp_ because it needs the
// folder's path.
class IpcProcessTest : public ::testing::Test {
 protected:
  testing::TempFolder temp_;
  testing::ScopedEnvironment runtime_{platform::kRuntimeFolderVariable, temp_ / "run"};
};

TEST_F(IpcProcessTest, AKilledHolderLeavesTheMutexToTheNext) {
  // Both sides name the configuration lock of their own folder.
  ChildProcess holder({IPC_CHILD, "lock", "config"});
  // The child says "ready" after its Lock has returned, so this read puts the two processes in
  // order; without it, the TryLock below could get the mutex first.
  ASSERT_EQ(holder.ReadLine(), "ready");
  NamedMutex mutex(utils::ConfigurationLockName());
  // Pins the shared name at 51 characters, so that an empty or shortened name, on which both sides
  // could still agree, does not pass.
  ASSERT_EQ(utils::ConfigurationLockName().size(), 11u + 40u);
  EXPECT_EQ(mutex.TryLock(0), kTimeout);
  holder.Kill();
  EXPECT_EQ(mutex.TryLock(0), S_OK);
}

// Each child appends "in", sleeps 200 microseconds and appends "out" while it holds the mutex, and
// it creates the mutex object anew for each round. Without mutual exclusion, the lines of
// different processes would mix in the shared file and a pair would show two pids.
TEST_F(IpcProcessTest, ProcessesTakeTurns) {
  const std::string log = temp_ / "turns.log";
  constexpr int kRounds = 40;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < 3; ++i) {
    children.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{IPC_CHILD, "rounds", "config", log, std::to_string(kRounds)}));
  }
  for (auto& child : children) {
    const int status = child->Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Every "in" is followed by the "out" of the same process.
  std::istringstream lines(testing::ReadBytes(log));
  std::string pid, word, pidOut, wordOut;
  int pairs = 0;
  while (lines >> pid >> word) {
    ASSERT_TRUE(lines >> pidOut >> wordOut);
    EXPECT_EQ(word, "in");
    EXPECT_EQ(wordOut, "out");
    EXPECT_EQ(pid, pidOut);
    ++pairs;
  }
  // Three children with 40 rounds each make 120 pairs, or 240 lines. The count catches lost rounds
  // and an empty log, which the loop above would accept.
  EXPECT_EQ(pairs, 3 * kRounds);
}

TEST_F(IpcProcessTest, ASetInAnotherProcessWakesTheWatcher) {
  auto record = std::make_shared<testing::MessageRecord>();
  std::shared_ptr<platform::MessageTarget> window = std::make_shared<testing::RecordingTarget>(record);
  NamedEvent event(L"sorvo_launcher_mutex_terminate");
  // The watch is requested before the setter process exists, so the message can come just from a
  // set made over there.
  event.WatchAndNotify(window, 0x8101);
  ChildProcess setter({IPC_CHILD, "set", "sorvo_launcher_mutex_terminate"});
  ASSERT_EQ(setter.ReadLine(), "ready");
  EXPECT_EQ(record->WaitFor(1).size(), 1u);
}

TEST_F(IpcProcessTest, AWatcherStartedAfterAnotherProcessSetFiresAtOnce) {
  // This child stays alive after "ready", because the event stays set no longer than its setter
  // lives, as the end of this test shows.
  ChildProcess setter({IPC_CHILD, "set", "sorvo_launcher_mutex_terminate"});
  ASSERT_EQ(setter.ReadLine(), "ready");
  NamedEvent event(L"sorvo_launcher_mutex_terminate");
  bool signalled = false;
  EXPECT_EQ(event.Wait(&signalled), S_OK);
  EXPECT_TRUE(signalled);
  // Once the setter is gone, the event is no longer set.
  setter.Kill();
  platform::InterProcessEvent probe;
  ASSERT_TRUE(probe.Open("sorvo_launcher_mutex_terminate"));
  // Starts as true, so the last check passes just when IsSet has written false.
  bool set = true;
  ASSERT_TRUE(probe.IsSet(set));
  EXPECT_FALSE(set);
}

TEST_F(IpcProcessTest, AnotherProgramOfTheSameFolderHasTheSameUid) {
  // Started through a link to its folder: the uid is that of the real folder.
  const std::filesystem::path child(IPC_CHILD);
  std::filesystem::create_directory_symlink(child.parent_path(), temp_.path() / "link");
  // The child's path runs through the link, so a uid made from the path as given would differ from
  // the one of the real folder. Holding the mutex "m" serves to keep the child running while its
  // pid is looked up. The comparison needs the test program and the child to lie in the same
  // folder.
  ChildProcess other({(temp_.path() / "link" / child.filename()).string(), "lock", "m"});
  ASSERT_EQ(other.ReadLine(), "ready");
  String own;
  String theirs;
  ASSERT_EQ(utils::GetOwnLocationUid(own), S_OK);
  ASSERT_EQ(utils::GetLocationUid(theirs, other.pid()), S_OK);
  EXPECT_EQ(theirs, own);
}

TEST_F(IpcProcessTest, RegistryValuesTravelBetweenProcesses) {
  // Moves the configuration folder below temp_, so that the key starts empty and the count of
  // names below is exact.
  testing::ScopedEnvironment config("XDG_CONFIG_HOME", temp_ / "config");
  platform::RegistryKey key;
  ASSERT_TRUE(key.Create(L"Software\\Sorvo\\Shared", platform::reg::KEY_READ | platform::reg::KEY_WRITE));
  ASSERT_TRUE(key.SetValue(L"Greeting", platform::RegistryValue::Text(L"Hello There")));
  // The value was stored as Greeting with the text "Hello There". The lookup ignores the case of
  // the name, and the text comes out in lower case.
  ChildProcess reader({IPC_CHILD, "reg-get", "GREETING"});
  EXPECT_EQ(reader.ReadLine(), "hello there");

  // Writers at the same time lose nothing of each other.
  constexpr int kValues = 15;
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (const char* prefix : {"a", "b", "c"}) {
    writers.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{IPC_CHILD, "reg-set", prefix, std::to_string(kValues)}));
  }
  for (auto& writer : writers) {
    const int status = writer->Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::vector<std::wstring> names;
  ASSERT_TRUE(key.EnumValueNames(names));
  // Greeting and three times 15 values make 46. A writer that saved over the changes of another
  // would leave fewer.
  EXPECT_EQ(names.size(), 1u + 3 * kValues);
  for (const wchar_t* prefix : {L"a", L"b", L"c"}) {
    for (int i = 0; i < kValues; ++i) {
      platform::RegistryValue value;
      ASSERT_TRUE(key.QueryValue(prefix + (L"-" + std::to_wstring(i)), value));
      EXPECT_EQ(value, platform::RegistryValue::Dword(static_cast<std::uint32_t>(i)));
    }
  }
}

}  // namespace
}  // namespace zm::ipc
