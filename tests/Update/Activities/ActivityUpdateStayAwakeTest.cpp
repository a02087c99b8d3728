// The update keeps the machine awake while it works: the login manager
// (played by dbusmock on a system bus of the test's own) lists the
// launcher's sleep lock from the start through every stage, and not once
// the work has ended, been stopped, gone with the activity or been killed
// with its process.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Update/Activities/UpdateActivityFixture.h"
#include "support/Processes/ChildProcess.h"
#include "support/Desktop/LoginManagerLocks.h"
#include "support/Desktop/PrivateSystemBus.h"

namespace zm {
namespace {

using testing::ChildOptions;
using testing::ChildProcess;
using testing::LoginManagerLocks;
using testing::PrivateSystemBus;
using testing::ServiceReply;
using testing::ServiceRequest;
using testing::SteppedUpdate;

class ActivityUpdateStayAwakeTest : public testing::UpdateActivityTest {
 protected:
  void SetUp() override {
    UpdateActivityTest::SetUp();
    if (HasFatalFailure()) return;
    // After the fixture's own bus address, which this one replaces.
    bus_ = std::make_unique<PrivateSystemBus>();
    ASSERT_TRUE(bus_->Started());
    logind_ = std::make_unique<LoginManagerLocks>(*bus_);
    ASSERT_TRUE(logind_->Started()) << "python3-dbusmock's logind did not start";
  }
  void TearDown() override {
    logind_.reset();
    bus_.reset();
    UpdateActivityTest::TearDown();
  }

  // The launcher's lock as the login manager lists it.
  int Held() { return logind_->Count("sleep:idle", "Sorvo Launcher", "Updating the game", "block"); }

  std::unique_ptr<PrivateSystemBus> bus_;
  std::unique_ptr<LoginManagerLocks> logind_;
};

TEST_F(ActivityUpdateStayAwakeTest, TheLockIsHeldAtEveryStageOfTheWorkAndReleasedWhenItEnds) {
  StartAt(1);
  service_->SetLatest(2);
  SteppedUpdate update;
  ASSERT_TRUE(update.OnStart());
  EXPECT_TRUE(log_.Has(L"The system stays awake while the update works"));

  std::pair<int, int> seen = {-1, -1};
  int stagesSeen = 0;
  bool finished = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!finished && std::chrono::steady_clock::now() < end) {
    const std::pair<int, int> now = {update.GetState(), update.GetStage()};
    if (now != seen) {
      seen = now;
      ++stagesSeen;
      EXPECT_EQ(Held(), 1) << "state " << now.first << " stage " << now.second << ": " << logind_->List();
    }
    finished = update.Step();
    clock_.Advance(10);
  }
  ASSERT_TRUE(finished);
  // Clearing, the download, unpacking and installing of both parts, the
  // final clearing and the completion.
  EXPECT_GT(stagesSeen, 8);
  EXPECT_EQ(Held(), 1) << "released before the worker's end";

  update.OnStop(false);
  update.OnFinished(false);
  EXPECT_TRUE(logind_->WaitUntilEmpty()) << logind_->List();
  EXPECT_TRUE(log_.Has(L"The system may sleep again"));
  ExpectGameAt(2);
}

TEST_F(ActivityUpdateStayAwakeTest, AStartThatIsRefusedTakesNoLock) {
  Config()->settings.GetOptions().Set(utils::INSTALL_MODE_APPLY_UPDATES);
  SteppedUpdate update;
  EXPECT_FALSE(update.Start());
  EXPECT_TRUE(logind_->IsEmpty()) << logind_->List();
}

TEST_F(ActivityUpdateStayAwakeTest, StoppingOrDestroyingAWorkingUpdateReleasesTheLock) {
  SetTransport(utils::TRANSPORT_HTTP);
  StartAt(1);
  service_->SetLatest(2);
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "stopped");
    // The download never gets an answer: the update works on until stopped.
    auto downloading = std::make_shared<std::promise<void>>();
    auto told = std::make_shared<std::atomic<bool>>(false);
    service_->SetOverride([downloading, told](const ServiceRequest& request) -> std::optional<ServiceReply> {
      if (request.Path().rfind("/files/", 0) != 0) return std::nullopt;
      if (!told->exchange(true)) downloading->set_value();
      ServiceReply reply = ServiceReply::Text(std::string());
      reply.stallAfter = 0;
      return reply;
    });
    auto update = std::make_unique<ActivityUpdate>();
    ASSERT_TRUE(update->Start());
    ASSERT_EQ(downloading->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(Held(), 1) << logind_->List();

    if (destroy) {
      update.reset();
    } else {
      update->Stop();
      EXPECT_FALSE(update->IsRunning());
    }
    EXPECT_TRUE(logind_->WaitUntilEmpty()) << logind_->List();
  }
}

TEST_F(ActivityUpdateStayAwakeTest, AKilledUpdateProcessLeavesNoLock) {
  data_->Game().WriteAll(Game(), 1);
  service_->SetLatest(2);
  ChildOptions options;
  options.set = {bus_->Variable()};
  // Parked at the first step of its download.
  ChildProcess child({UPDATE_ACTIVITY_CHILD, Game().string(), service_->UpdateUrl(),
                      std::to_string(ActivityUpdate::PARTS), std::to_string(ActivityUpdate::DOWNLOAD), "1"},
                     options);
  ASSERT_TRUE(child.Started());
  std::string line = child.ReadLine(60000);
  while (!line.empty() && line != "stopped" && line != "end") line = child.ReadLine(60000);
  ASSERT_EQ(line, "stopped") << "the child never reached its download";
  EXPECT_EQ(Held(), 1) << logind_->List();

  child.Kill();
  EXPECT_TRUE(logind_->WaitUntilEmpty()) << logind_->List();
}

}  // namespace
}  // namespace zm
