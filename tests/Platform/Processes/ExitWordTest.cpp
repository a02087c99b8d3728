/*
 * Checks how a child process hands its parent a full 32-bit exit word, where the wait status keeps
 * only the low 8 bits. The child prepares the channel and ends through ExitProcess or
 * TerminateProcess; the parent takes the word by pid and start time, and falls back on the wait
 * status when no word was published.
 */
#include "Platform/Processes/ExitWord.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/Files/RuntimeFolder.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::platform {
namespace {

class ExitWordTest : public ::testing::Test {
 protected:

  // Runs body in a child and collects its word like a parent would.
  template <typename Body>
  std::optional<std::uint32_t> RunChild(Body body, int* statusOut = nullptr) {
    const pid_t pid = fork();
    if (pid == 0) {
      body();
      // Reached only if body returns. It leaves at once, so the child does not run the rest of the
      // tests.
      _exit(99);
    }
    // Read before waitpid: a child that has already ended keeps its process entry until it is
    // reaped.
    const auto start = ProcessStartTime(pid);
    EXPECT_TRUE(start.has_value());
    int status = 0;
    waitpid(pid, &status, 0);
    if (statusOut) *statusOut = status;
    return TakeExitWord(pid, start.value_or(0), status);
  }

  // The folder comes first because the variable's value is built from its path.
  testing::TempFolder temp_;
  testing::ScopedEnvironment runtime_{kRuntimeFolderVariable, temp_ / "run"};
};

TEST_F(ExitWordTest, TheWholeWordTravels) {
  int status = 0;
  const auto word = RunChild(
      [] {
        PrepareExitChannel();
        TerminateProcess(0x010C8091);
      },
      &status);
  ASSERT_TRUE(word.has_value());
  EXPECT_EQ(*word, 0x010C8091u);
  // The low byte of 0x010C8091 is all that the status can carry.
  EXPECT_EQ(WEXITSTATUS(status), 0x91);
  // The file is gone once read.
  EXPECT_TRUE(std::filesystem::is_empty(temp_ / "run/exitcode"));
}

TEST_F(ExitWordTest, NormalExitPublishesToo) {
  const auto word = RunChild([] {
    PrepareExitChannel();
    ExitProcess(0x01000003);
  });
  EXPECT_EQ(word, std::optional<std::uint32_t>(0x01000003u));
}

TEST_F(ExitWordTest, WithoutAFileTheChildStatusIsAllThereIs) {
  EXPECT_EQ(RunChild([] { _exit(7); }), std::optional<std::uint32_t>(7u));
  const pid_t pid = fork();
  if (pid == 0) {
    pause();
    _exit(0);
  }
  const auto start = ProcessStartTime(pid);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code, so neither the status nor a call without one
  // yields a word.
  EXPECT_FALSE(TakeExitWord(pid, start.value_or(0), status).has_value());
  EXPECT_FALSE(TakeExitWord(pid, start.value_or(0)).has_value());
}

TEST_F(ExitWordTest, StartTimeTellsProcessesApart) {
  const auto self = ProcessStartTime(getpid());
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(ProcessStartTime(getpid()), self);
  EXPECT_FALSE(ProcessStartTime(-5).has_value());
}

}  // namespace
}  // namespace zm::platform
