/*
 * Runs copies of the fake launcher as real processes and checks how ProcTracker reports their end.
 * A run goes from Start through Info into StartTracking; when the process ends, the tracker posts
 * one message to the recording target, with the result word in wparam and a heap-allocated
 * ProcInfo in lparam. Whoever takes the message owns that record: Reports frees what it reads, and
 * the fixture's destructor frees the rest. Tests that need a process to stay alive let it wait for
 * a release file, which they write once their checks are done.
 */
#include "Tray/Processes/ProcTracker.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Platform/Messages/MessageIds.h"
#include "support/Processes/ChildProcess.h"
#include "support/Processes/FakeLauncher.h"
#include "support/LogCapture.h"
#include "support/Desktop/RecordingTarget.h"
#include "support/TempFolder.h"

namespace {

using zm::testing::FakeLauncher;
using zm::testing::MessageRecord;
using zm::testing::PostedMessage;
using zm::testing::RecordingTarget;

// Reports compares this id with each posted message, so it must be registered under the tracker's
// own name constant.
const std::uint32_t kFinished = zm::platform::RegisterMessageId(ProcTracker::kFinishedMessageName);

class ProcTrackerTest : public ::testing::Test {
 protected:
  // record_ is declared before target_ and so is already built here. Swapping the two members
  // would hand the target an empty pointer.
  ProcTrackerTest() : target_(std::make_shared<RecordingTarget>(record_)) {}

  // Starts a copy of the fake launcher; the tracker (or the test) reaps it,
  // which is what these tests are about, so the runner lets go of it.
  static pid_t Start(const FakeLauncher& launcher, const std::string& argument = "-check_updates") {
    zm::testing::ChildOptions options;
    options.output = zm::testing::ChildStream::Inherit();
    zm::testing::ChildProcess child({launcher.path().string(), argument}, options);
    // ASSERT_TRUE would not compile here, since it returns from a void function and this one
    // returns a pid.
    EXPECT_TRUE(child.Started());
    return child.Release();
  }
  // The handle -1 means that no descriptor is handed over and the tracker has to open the process
  // itself.
  static ProcTracker::ProcInfo Info(pid_t pid, const wchar_t* uid = L"UID1", int handle = -1) {
    ProcTracker::ProcInfo info;
    info.pid = static_cast<std::uint32_t>(pid);
    info.locUid = uid;
    info.mode = L"-check_updates";
    info.handle = handle;
    return info;
  }
  // Takes over the posted records.
  std::vector<std::pair<std::uint32_t, ProcTracker::ProcInfo>> Reports(std::size_t count) {
    // The reports hold copies, because each posted record is deleted at the end of its loop step.
    // Fewer than count may come back, so callers check the size before they index.
    std::vector<std::pair<std::uint32_t, ProcTracker::ProcInfo>> reports;
    for (const PostedMessage& posted : record_->WaitFor(count)) {
      EXPECT_EQ(posted.message, kFinished);
      std::unique_ptr<ProcTracker::ProcInfo> info(reinterpret_cast<ProcTracker::ProcInfo*>(posted.lparam));
      reports.emplace_back(static_cast<std::uint32_t>(posted.wparam), *info);
    }
    // The destructor starts freeing at this index. Without it the records taken above would be
    // deleted twice.
    taken_ = reports.size();
    return reports;
  }
  ~ProcTrackerTest() override {
    // Records nobody took are freed as the window would.
    const auto messages = record_->Messages();
    // The tracker is a local of the test body and is already gone, so the list no longer grows
    // while it is walked.
    for (std::size_t i = taken_; i < messages.size(); ++i) {
      delete reinterpret_cast<ProcTracker::ProcInfo*>(messages[i].lparam);
    }
  }

  zm::testing::TempFolder folder_;
  // Shared with target_, so the messages can still be read here while the tracker holds the
  // target.
  std::shared_ptr<MessageRecord> record_ = std::make_shared<MessageRecord>();
  std::shared_ptr<RecordingTarget> target_;
  std::size_t taken_ = 0;
  zm::testing::LogCapture log_;
};

// Three runs with different delays overlap in one tracker. Their reports may come in any order, so
// each is matched to its planned word by pid.
TEST_F(ProcTrackerTest, EachRunIsReportedOnceWithItsWord) {
  const struct {
    const char* plan;
    std::uint32_t word;
  } runs[] = {
      {"word 0x01000091\n", 0x01000091},       // check found updates, at once
      {"delay_ms 50\nword 0x010641D1\n", 0x010641D1},
      {"delay_ms 200\nword 0\n", 0},
  };
  ProcTracker tracker(target_);
  std::map<std::uint32_t, std::uint32_t> expected;
  std::vector<FakeLauncher> launchers;
  for (std::size_t i = 0; i < std::size(runs); ++i) {
    // Each launcher gets a folder of its own, which keeps the three plans apart.
    launchers.emplace_back(FAKE_LAUNCHER, folder_ / std::to_string(i), "SorvoLauncher.exe");
    launchers.back().Plan(runs[i].plan);
    const pid_t pid = Start(launchers.back());
    ASSERT_TRUE(tracker.StartTracking(Info(pid)));
    expected[static_cast<std::uint32_t>(pid)] = runs[i].word;
  }
  const auto reports = Reports(3);
  ASSERT_EQ(reports.size(), 3u);
  for (const auto& [word, info] : reports) {
    EXPECT_EQ(word, expected.at(info.pid)) << info.pid;
    EXPECT_EQ(info.locUid, L"UID1");
    EXPECT_EQ(info.mode, L"-check_updates");
    // This holds only if the tracker drops the pid before it posts; otherwise the check would race
    // with the worker.
    EXPECT_FALSE(tracker.IsTracked(info.pid));
    // Reaped: the process is gone for good.
    EXPECT_NE(::kill(static_cast<pid_t>(info.pid), 0), 0);
  }
  EXPECT_TRUE(tracker.GetTrackedProcs().empty());
  EXPECT_EQ(log_.Count(L"\t\tStart proc tracking: pid="), 3);
  // A natural end writes the same stop line as an explicit stop.
  EXPECT_EQ(log_.Count(L"\t\tStop proc tracking: pid="), 3);
}

TEST_F(ProcTrackerTest, EndedProcessesGoLowestPidFirst) {
  FakeLauncher launcher(FAKE_LAUNCHER, folder_.path(), "SorvoLauncher.exe");
  launcher.Plan("word 0x01000011\n");
  ProcTracker tracker(target_);
  // Both have ended before the tracker hears of them.
  std::vector<pid_t> pids = {Start(launcher), Start(launcher)};
  for (const pid_t pid : pids) {
    siginfo_t info{};
    // WNOWAIT waits for the end but leaves the process unreaped, so the tracker can still open it
    // and collect its word.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  }
  // Whether the worker sees one or both in its pass, the lower pid comes first.
  ASSERT_TRUE(tracker.StartTracking(Info(std::min(pids[0], pids[1]))));
  ASSERT_TRUE(tracker.StartTracking(Info(std::max(pids[0], pids[1]))));
  const auto reports = Reports(2);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_LT(reports[0].second.pid, reports[1].second.pid);
  EXPECT_EQ(reports[0].first, 0x01000011u);
  EXPECT_EQ(reports[1].first, 0x01000011u);
}

// The run detaches from the launcher the test started, so it is not a child of this process and
// waitpid cannot fetch its result. The word must still arrive. The release file keeps the run
// alive until IsTracked has been checked.
TEST_F(ProcTrackerTest, AProcessOfAnotherParentIsTrackedByItsDescriptor) {
  FakeLauncher launcher(FAKE_LAUNCHER, folder_.path(), "SorvoLauncher.exe");
  const std::string release = (folder_ / "release").string();
  launcher.Plan("detach\nwait_for " + release + "\nword 0x01000005\n");
  const pid_t parent = Start(launcher);
  int status = 0;
  // Reaps the process that was started directly; the one to track is a different process, whose
  // pid comes from the launcher's run records.
  ASSERT_EQ(::waitpid(parent, &status, 0), parent);
  std::vector<zm::testing::FakeLauncherRun> runs;
  // Polls for up to 20 seconds (2000 steps of 10 ms) until the detached run has recorded itself.
  for (int i = 0; i < 2000 && (runs = launcher.Runs()).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(runs.size(), 1u);
  ProcTracker tracker(target_);
  ASSERT_TRUE(tracker.StartTracking(Info(runs[0].pid, L"UID2")));
  EXPECT_TRUE(tracker.IsTracked(static_cast<std::uint32_t>(runs[0].pid)));
  zm::testing::WriteBytes(release, "");
  const auto reports = Reports(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, 0x01000005u);
  EXPECT_EQ(reports[0].second.pid, static_cast<std::uint32_t>(runs[0].pid));
}

// Tracking can end without a process ending: by StopTrackingApp for one uid, or by destroying the
// tracker. Neither may post a message or reap the process.
TEST_F(ProcTrackerTest, StoppingAndDestroyingPostNothing) {
  FakeLauncher launcher(FAKE_LAUNCHER, folder_.path(), "SorvoLauncher.exe");
  const std::string release = (folder_ / "release").string();
  launcher.Plan("wait_for " + release + "\n");
  const pid_t first = Start(launcher);
  const pid_t second = Start(launcher);
  const pid_t third = Start(launcher);
  {
    ProcTracker tracker(target_);
    ASSERT_TRUE(tracker.StartTracking(Info(first, L"GAME_A")));
    ASSERT_TRUE(tracker.StartTracking(Info(second, L"GAME_A")));
    ASSERT_TRUE(tracker.StartTracking(Info(third, L"GAME_B")));
    // Again: the first record stays.
    auto again = Info(first, L"OTHER");
    // A pid that is already tracked gives true, but the new record is dropped: below, the first
    // process still has GAME_A and not OTHER.
    EXPECT_TRUE(tracker.StartTracking(again));
    const auto tracked = tracker.GetTrackedProcs();
    ASSERT_EQ(tracked.size(), 3u);
    // The list comes back in ascending pid order.
    EXPECT_LT(tracked[0].pid, tracked[1].pid);
    EXPECT_LT(tracked[1].pid, tracked[2].pid);
    for (const auto& info : tracked) {
      EXPECT_EQ(info.locUid, info.pid == static_cast<std::uint32_t>(third) ? L"GAME_B" : L"GAME_A");
    }
    // Removes the start lines, so the next check sees just what StopTrackingApp writes. A uid that
    // matches nothing writes no line.
    log_.Clear();
    tracker.StopTrackingApp(L"NO_GAME");
    EXPECT_TRUE(log_.Lines().empty());
    tracker.StopTrackingApp(L"GAME_A");
    EXPECT_EQ(log_.Count(L"Stop proc tracking"), 2);
    EXPECT_FALSE(tracker.IsTracked(static_cast<std::uint32_t>(first)));
    EXPECT_TRUE(tracker.IsTracked(static_cast<std::uint32_t>(third)));
    // The third still runs as the tracker goes.
  }
  // Written after the tracker is destroyed, so its destructor cannot have waited for the third
  // process to end; that would have hung here.
  zm::testing::WriteBytes(release, "");
  for (const pid_t pid : {first, second, third}) {
    int status = 0;
    // waitpid succeeds for all three, which shows that the tracker left them unreaped.
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  }
  EXPECT_TRUE(record_->Messages().empty());
}

TEST_F(ProcTrackerTest, AHandedOverDescriptorIsUsed) {
  FakeLauncher launcher(FAKE_LAUNCHER, folder_.path(), "SorvoLauncher.exe");
  launcher.Plan("word 0x01000011\n");
  const pid_t pid = Start(launcher);
  // Opened by the test and passed on in the record. The report carries the same number back.
  const int handle = ProcTracker::OpenProcess(static_cast<std::uint32_t>(pid));
  ASSERT_GE(handle, 0);
  ProcTracker tracker(target_);
  ASSERT_TRUE(tracker.StartTracking(Info(pid, L"UID1", handle)));
  const auto reports = Reports(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, 0x01000011u);
  EXPECT_EQ(reports[0].second.handle, handle);
}

TEST_F(ProcTrackerTest, WhatCannotBeTrackedIsRefused) {
  ProcTracker tracker(target_);
  // Pid 0 is refused with a warning and the full record. The handle -1 is printed as 0x0.
  EXPECT_FALSE(tracker.StartTracking(Info(0)));
  EXPECT_TRUE(log_.Has(L"WARNING:\tInternal error. Cannot track proc with 0 pid: pid=0; mode=-check_updates; "
                       L"locUid=UID1; handle=0x0\r\n"));
  // A process that is gone for good.
  FakeLauncher launcher(FAKE_LAUNCHER, folder_.path(), "SorvoLauncher.exe");
  const pid_t pid = Start(launcher);
  int status = 0;
  // Once reaped, the pid no longer names a process, so opening it fails and the error line carries
  // the system error.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(tracker.StartTracking(Info(pid)));
  EXPECT_TRUE(log_.Has(L"ERROR:\tFailed to open process handle. Error(0x"));
  EXPECT_TRUE(log_.Has(L". Cannot track proc pid=" + std::to_wstring(pid)));
}

TEST_F(ProcTrackerTest, AFinishedRunForAGoneWindowIsFreed) {
  FakeLauncher launcher(FAKE_LAUNCHER, folder_.path(), "SorvoLauncher.exe");
  launcher.Plan("word 0x01000011\n");
  // An empty WindowRef gives the message nowhere to go, so the end of the run can be seen only in
  // the tracked list, which is polled for up to 20 seconds.
  ProcTracker tracker{zm::platform::WindowRef()};
  ASSERT_TRUE(tracker.StartTracking(Info(Start(launcher))));
  for (int i = 0; i < 2000 && !tracker.GetTrackedProcs().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(tracker.GetTrackedProcs().empty());
}

}  // namespace
