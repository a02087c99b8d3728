// The sleep lock against the login manager played by dbusmock on a system
// bus of the test's own: held while the inhibitor holds it, gone when it
// lets go, never kept alive by a program started meanwhile, and a missing
// bus or login manager answered with a reason.

#include "Platform/Desktop/SleepInhibitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/Processes/ChildProcess.h"
#include "support/Desktop/LoginManagerLocks.h"
#include "support/Desktop/PrivateSystemBus.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::platform {
namespace {

using testing::LoginManagerLocks;
using testing::PrivateSystemBus;

constexpr char kWho[] = "Sorvo Launcher";
constexpr char kWhy[] = "Updating the game";

class SleepInhibitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.Started());
    ASSERT_TRUE(logind_.Started()) << "python3-dbusmock's logind did not start";
  }
  int Held() { return logind_.Count("sleep:idle", kWho, kWhy, "block"); }

  PrivateSystemBus bus_;
  LoginManagerLocks logind_{bus_};
};

TEST_F(SleepInhibitorTest, TheLockIsListedWhileHeldOnceAndGoneAfterRelease) {
  SleepInhibitor inhibitor;
  std::string error;
  ASSERT_TRUE(inhibitor.Hold(kWho, kWhy, &error)) << error;
  EXPECT_TRUE(inhibitor.IsHeld());
  // A second hold keeps the one lock.
  ASSERT_TRUE(inhibitor.Hold(kWho, kWhy, &error)) << error;
  EXPECT_EQ(Held(), 1) << logind_.List();

  inhibitor.Release();
  EXPECT_FALSE(inhibitor.IsHeld());
  EXPECT_TRUE(logind_.WaitUntilEmpty()) << logind_.List();

  // And it can be taken again.
  ASSERT_TRUE(inhibitor.Hold(kWho, kWhy, &error)) << error;
  EXPECT_EQ(Held(), 1) << logind_.List();
}

TEST_F(SleepInhibitorTest, TheInhibitorGoingReleasesTheLock) {
  {
    SleepInhibitor inhibitor;
    ASSERT_TRUE(inhibitor.Hold(kWho, kWhy));
    ASSERT_EQ(Held(), 1) << logind_.List();
  }
  EXPECT_TRUE(logind_.WaitUntilEmpty()) << logind_.List();
}

TEST_F(SleepInhibitorTest, AProgramStartedWhileTheLockIsHeldDoesNotKeepIt) {
  SleepInhibitor inhibitor;
  ASSERT_TRUE(inhibitor.Hold(kWho, kWhy));
  // Runs until its input ends, holding whatever it inherited.
  testing::ChildProcess program({"/bin/cat"}, true);
  ASSERT_TRUE(program.Started());

  inhibitor.Release();
  EXPECT_TRUE(logind_.WaitUntilEmpty()) << logind_.List();
  EXPECT_TRUE(program.Running());
  program.CloseInput();
  program.Wait();
}

// Without the service the lock is refused with a reason, and nothing is
// held.
TEST(SleepInhibitorFailureTest, NoBusOrNoLoginManagerIsAnsweredWithAReason) {
  const struct {
    const char* name;
    bool bus;
    const char* reason;
  } cases[] = {
      {"no system bus", false, "system bus"},
      {"no login manager on the bus", true, "org.freedesktop.login1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    testing::ScopedEnvironment nowhere(PrivateSystemBus::kAddressVariable,
                                       "unix:path=" + (folder.path() / "no_bus_socket").string());
    std::unique_ptr<PrivateSystemBus> bus;
    if (c.bus) {
      bus = std::make_unique<PrivateSystemBus>();
      ASSERT_TRUE(bus->Started());
    }
    SleepInhibitor inhibitor;
    std::string error;
    EXPECT_FALSE(inhibitor.Hold(kWho, kWhy, &error));
    EXPECT_FALSE(inhibitor.IsHeld());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace zm::platform
