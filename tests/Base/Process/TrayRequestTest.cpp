/*
 * Checks how the tray program is started with a request. StartTrayRequest builds the command line
 * from its parameters, logs it and starts the program, while StartTrayProcess takes a ready
 * command line and can hand the child to the caller. The program is a recorder that writes its
 * arguments to a file, and the fixture waits for that file.
 */
#include "Base/Process/TrayRequest.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/RecordingLogSink.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using zm::String;

class TrayRequestTest : public ::testing::Test {
 protected:
  std::string Recorded() const {
    // The child isn't waited for by the call that starts it, so its file is polled for up to 30
    // seconds.
    for (int i = 0; i < 3000 && !fs::exists(output_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return zm::testing::ReadBytes(output_.string());
  }

  zm::testing::TempFolder temp_;
  fs::path output_ = temp_ / "args.txt";
  // Built from output_, which in turn needs temp_, so the order of the members matters.
  zm::testing::ScopedEnvironment variable_{"VELMORA_TEST_ARGS_FILE", output_.string()};
  zm::testing::ScopedLogRecorder log_;
};

TEST_F(TrayRequestTest, TheRequestArrivesAsSeparateArguments) {
  EXPECT_EQ(StartTrayRequest(String(L"\\\\?\\") + String(ARGS_RECORDER), 1, L"notify_started", 4321, 3, 0,
                             L"-upgraded"),
            0);
  EXPECT_EQ(Recorded(), "-protocol\n1\n-command\nnotify_started\n-caller_pid\n4321\n-caller_mode\n3\n-upgraded\n");
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_NE(log_.lines.front().find(L"\t\tRunning tray request: " + String(ARGS_RECORDER) +
                                    L" -protocol 1 -command notify_started -caller_pid 4321 -caller_mode 3 -upgraded\r\n"),
            std::wstring::npos);
}

TEST_F(TrayRequestTest, AKeptChildIsTheCallersToCollect) {
  pid_t pid = 0;
  int pidfd = -1;
  // Asking for the pid leaves the child for the caller to reap, and the pidfd is the caller's to
  // close.
  EXPECT_EQ(StartTrayProcess(String(ARGS_RECORDER), L"-protocol 1 -command sync", &pid, &pidfd), 0);
  ASSERT_GT(pid, 0);
  EXPECT_GE(pidfd, 0);
  int status = -1;
  // waitpid gives back the pid only while nobody else has collected the child.
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (pidfd >= 0) ::close(pidfd);
  EXPECT_EQ(Recorded(), "-protocol\n1\n-command\nsync\n");
}

TEST_F(TrayRequestTest, AMissingProgramIsReportedWithItsCode) {
  const String missing(String((temp_ / "VelmoraGameUpdater").c_str()));
  EXPECT_EQ(StartTrayRequest(missing, 1, L"sync", 0, 0, 0, String()), static_cast<zm::win32::HRESULT>(0x80070002u));
  // The request is logged before the start is tried, so a failure adds a second line.
  ASSERT_EQ(log_.lines.size(), 2u);
  EXPECT_NE(log_.lines.back().find(L"ERROR:\tFailed to start process. Error(0x80070002): "), std::wstring::npos)
      << String(log_.lines.back()).ToUtf8();
}

}  // namespace
