#pragma once
// The update activity against the test update service: the demo game in a
// temporary game folder, the configuration pointed at the service, and a
// harness that runs one start of the activity as its worker would, step by
// step on the test's thread, the fake clock moving with every step.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Content/Config/LauncherInfo.h"
#include "Update/Actions/DownloadFixture.h"
#include "Update/Activities/ActivityUpdate.h"
#include "support/Game/ArchiveBuilder.h"
#include "support/Game/DemoGameChecks.h"
#include "support/ScopedEnvironment.h"
#include "support/Servers/UpdateService.h"

namespace zm::testing {

// The worker's hooks, reachable from the test's thread.
class SteppedUpdate : public ActivityUpdate {
 public:
  using ActivityUpdate::OnFinished;
  using ActivityUpdate::OnStart;
  using ActivityUpdate::OnStop;
  using ActivityUpdate::Step;
};

class UpdateActivityTest : public DownloadTest {
 protected:
  void SetUp() override {
    // The machine's own login manager is never asked for a sleep lock;
    // tests of the lock bring a bus of their own.
    noSystemBus_ = std::make_unique<ScopedEnvironment>(
        "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (data_folder_.path() / "no_system_bus").string());
    DownloadTest::SetUp();
    if (HasFatalFailure()) return;
    data_ = std::make_unique<UpdateServiceData>(data_folder_.path() / "service", Options());
    service_ = std::make_unique<UpdateService>(*data_);
    Config()->Fields().patchInfoUrls = {String(service_->UpdateUrl().c_str())};
  }
  void TearDown() override {
    service_.reset();
    DownloadTest::TearDown();
    noSystemBus_.reset();
  }

  virtual UpdateServiceOptions Options() const {
    UpdateServiceOptions options;
    options.game.size = 160 * 1024;
    options.volumeSize = "24k";
    return options;
  }

  std::filesystem::path Game() const { return folder_.path(); }

  void StartAt(int version) {
    data_->Game().WriteAll(Game(), version);
    for (const std::string& part : DemoGame::Parts())
      Config()->SetPartVersion(String(part.c_str()), String(DemoGame::VersionText(version).c_str()));
  }

  // One start of the activity until its step reports it finished. False
  // when it refused to start or did not finish in time.
  bool RunOnce(SteppedUpdate& update, std::chrono::seconds limit = std::chrono::seconds(120)) {
    if (!update.OnStart()) return false;
    const auto end = std::chrono::steady_clock::now() + limit;
    bool finished = false;
    while (!finished && std::chrono::steady_clock::now() < end) {
      finished = update.Step();
      clock_.Advance(10);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    update.OnStop(!finished);
    update.OnFinished(!finished);
    return finished;
  }
  bool RunOnce() {
    SteppedUpdate update;
    return RunOnce(update);
  }

  // The game folder holds exactly that version's files of both parts, and
  // the configuration records it.
  void ExpectGameAt(int version) {
    testing::ExpectGameAt(data_->Game(), Game(), version, [this](const std::string& part) {
      return Config()->GetPartVersion(String(part.c_str())).ToUtf8();
    });
  }

  // Posted lines that contain the text.
  static int CountLines(const std::vector<std::wstring>& lines, const std::wstring& text) {
    int count = 0;
    for (const std::wstring& line : lines) count += line.find(text) != std::wstring::npos ? 1 : 0;
    return count;
  }

  TempFolder data_folder_;
  std::unique_ptr<UpdateServiceData> data_;
  std::unique_ptr<UpdateService> service_;
  std::unique_ptr<ScopedEnvironment> noSystemBus_;
};

}  // namespace zm::testing
