// The process queries against real processes: copies of the fake launcher
// under game file names, and a query made as another user.

#include "Tray/Processes/ProcessQueries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "Base/Process/LocationUid.h"
#include "Tray/Games/KnownApps.h"
#include "support/FakeLauncher.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace {

using zm::String;
using zm::testing::FakeLauncher;
using zm::testing::ChildProcess;

class ProcessQueriesTest : public ::testing::Test {
 protected:
  // A copy that runs until the test lets it go.
  std::unique_ptr<ChildProcess> Run(const std::string& windowsName) {
    launchers_.emplace_back(FAKE_LAUNCHER, folder_ / "Games" / "Sorvo", windowsName);
    launchers_.back().Plan("wait_for " + release_ + "\n");
    auto child = std::make_unique<ChildProcess>(std::vector<std::string>{launchers_.back().path().string()});
    for (int i = 0; i < 2000 && launchers_.back().Runs().empty(); ++i) ::usleep(10000);
    return child;
  }
  ~ProcessQueriesTest() override { zm::testing::WriteBytes(release_, ""); }

  zm::testing::TempFolder folder_;
  std::string release_ = (folder_ / "release").string();
  std::vector<FakeLauncher> launchers_;
};

TEST_F(ProcessQueriesTest, RunningGamesAreFoundByTheTailOfTheirPath) {
  const std::vector<String> clients = {L"zzclient-none.exe"};
  bool found = true;
  EXPECT_EQ(FindRunningProcessesByName({}, found), 0);
  EXPECT_FALSE(found);
  EXPECT_EQ(FindRunningProcessesByName(clients, found), 0);
  EXPECT_FALSE(found);

  const auto client = Run("xzzclient.exe");
  // The tail counts, without a separator before it, and letter case does not.
  for (const wchar_t* name : {L"zzclient.exe", L"ZZCLIENT.EXE", L"xzzclient.exe"}) {
    EXPECT_EQ(FindRunningProcessesByName({L"zzclient-none.exe", name}, found), 0);
    EXPECT_TRUE(found) << String(name).ToUtf8();
  }
  EXPECT_EQ(FindRunningProcessesByName({L"yzzclient.exe"}, found), 0);
  EXPECT_FALSE(found);
}

TEST_F(ProcessQueriesTest, TheLocationOfAnotherProcessIsTheLaunchersOwnUid) {
  const auto launcher = Run("SorvoLauncher.exe");
  String uid;
  ASSERT_EQ(GetProcessLocationUidByPid(launcher->pid(), uid), 0);
  EXPECT_EQ(uid, zm::utils::LocationUidOfExecutable(String(launchers_.back().path().c_str())));
  EXPECT_EQ(uid.size(), 40u);
  EXPECT_NE(GetProcessLocationUidByPid(0, uid), 0);
  EXPECT_TRUE(uid.empty());
}

TEST_F(ProcessQueriesTest, AProcessOfAnotherUserCannotBeRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to ask as another user";
  ChildProcess stranger({TRAY_CHILD, "query-as", "65534", std::to_string(::getpid())});
  EXPECT_EQ(stranger.ReadLine(), "hr=0x80070005 uid=");
}

}  // namespace
