/*
 * Runs a separate child program that crashes in a chosen way and judges the crash handling from
 * outside. A run is read from the exit word, from the log file and, after a restart, from a marker
 * file in which the new instance records its arguments. The fixture keeps these files in a
 * temporary folder and sets the environment variables that the runs depend on. The last test calls
 * the naming functions directly in the test process.
 */
#include "Base/Process/CrashHandling.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "Platform/Files/RuntimeFolder.h"
#include "support/Processes/LauncherProcess.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

using testing::FromUtf16Le;
using testing::ReadBytes;

// What one child run left behind. The tests compare word with a filled optional, so a run without
// an exit word fails instead of passing as 0.
struct ChildRun {
  std::optional<std::uint32_t> word;
  std::wstring log;
};

class CrashHandlingTest : public ::testing::Test {
 protected:

  // Passes the arguments in the order the child expects: log file, kind of crash, then the
  // optional "restart". The log is named after the kind, so two runs of one kind within a test
  // would share a file.
  ChildRun Run(const std::string& what, bool restart = false, const std::string& program = CRASH_CHILD) {
    const std::string logPath = temp_ / (what + ".log");
    std::vector<std::string> args = {program, logPath, what};
    if (restart) args.push_back("restart");
    const testing::ProgramEnd end = testing::RunForWord(args);
    EXPECT_GT(end.pid, 0);
    ChildRun run;
    run.word = end.word;
    const std::string bytes = ReadBytes(logPath);
    // Drops the first two bytes, where a UTF-16 file carries its byte order mark. A log of two
    // bytes or fewer becomes an empty text, because substr(2) would throw on a shorter string.
    run.log = FromUtf16Le(bytes.size() > 2 ? bytes.substr(2) : std::string());
    return run;
  }

  static bool Contains(const std::wstring& text, const std::wstring& part) {
    return text.find(part) != std::wstring::npos;
  }

  // Must stay the first member: the ones below build their paths from it, and since destruction
  // runs in reverse, the environment settings end before the folder object does.
  testing::TempFolder temp_;
  std::string marker_ = temp_ / "restarted";
  testing::ScopedEnvironment runtime_{platform::kRuntimeFolderVariable, temp_ / "run"};
  testing::ScopedEnvironment nonInteractive_{"VELMORA_NONINTERACTIVE", "1"};
  testing::ScopedEnvironment childMarker_{"CRASH_CHILD_MARKER", marker_};
};

TEST_F(CrashHandlingTest, CrashesEndWithTheirNameAndTheCloseWord) {
  const struct {
    const char* what;
    const wchar_t* line;
  } cases[] = {
      {"null", L"ERROR:\tUnexpected exception: code=EXCEPTION_ACCESS_VIOLATION flags=0 addr="},
      {"divide", L"ERROR:\tUnexpected exception: code=EXCEPTION_INT_DIVIDE_BY_ZERO flags=0 addr="},
      {"stack", L"ERROR:\tUnexpected exception: code=EXCEPTION_STACK_OVERFLOW flags=0 addr="},
      {"thread-stack", L"ERROR:\tUnexpected exception: code=EXCEPTION_STACK_OVERFLOW flags=0 addr="},
      {"abort", L"ERROR:\tUnexpected exception: code=unknown flags=0 addr="},
      {"throw", L"ERROR:\tUnexpected exception: code=unknown flags=1 addr=0\r\n"},
  };
  for (const auto& c : cases) {
    const ChildRun run = Run(c.what);
    // The exit word does not tell how the child died: all six causes end with 0x01000006, and the
    // logged line tells them apart.
    EXPECT_EQ(run.word, std::optional<std::uint32_t>(0x01000006u)) << c.what;
    EXPECT_TRUE(Contains(run.log, L"\t\tchild started\r\n")) << c.what;
    EXPECT_TRUE(Contains(run.log, c.line)) << c.what << "\n" << std::string(run.log.begin(), run.log.end());
    EXPECT_TRUE(Contains(run.log,
                         L"\t\tTermination. Reason: close after unhandled exception occurred; Code: 0x01000006\r\n"))
        << c.what;
  }
}

TEST_F(CrashHandlingTest, AnEscapedExceptionIsNamed) {
  const ChildRun run = Run("throw");
  EXPECT_TRUE(Contains(run.log, L"ERROR:\tUnhandled exception: what=\"unexpected error\" msg=\"boom\"\r\n"));
}

TEST_F(CrashHandlingTest, CleanExitLeavesTheStoredWord) {
  // A process exit status on Linux keeps 8 bits, so 0x01000003 would arrive there as 3; comparing
  // the full word shows that it reached the parent by another way.
  EXPECT_EQ(Run("exit").word, std::optional<std::uint32_t>(0x01000003u));
}

// No answer is set here, and with VELMORA_NONINTERACTIVE=1 that leads to the restart. The cancel
// test below differs in its setup just by the answer variable.
TEST_F(CrashHandlingTest, RestartOnOk) {
  const ChildRun run = Run("null", true);
  EXPECT_EQ(run.word, std::optional<std::uint32_t>(0x01000007u));
  EXPECT_TRUE(Contains(run.log, L"\t\trestart launcher: cmd=\"-restart\"\r\n"));
  EXPECT_TRUE(Contains(run.log, L"Termination. Reason: restart after unhandled exception occurred; Code: 0x01000007"));
  // The new instance runs on its own; wait for it to record its command line.
  for (int i = 0; i < 500 && ReadBytes(marker_).empty(); ++i) {
    // Up to 500 rounds of 10 ms give the new instance about five seconds; if the marker is still
    // empty then, the comparison below fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadBytes(marker_), "-restart");
}

TEST_F(CrashHandlingTest, NoRestartOnCancel) {
  const testing::ScopedEnvironment answer("VELMORA_MESSAGEBOX_ANSWER", "cancel");
  const ChildRun run = Run("null", true);
  EXPECT_EQ(run.word, std::optional<std::uint32_t>(0x01000006u));
  // The restart line is logged even when the start then fails, as the next test shows, so its
  // absence means that no restart was tried.
  EXPECT_FALSE(Contains(run.log, L"restart launcher"));
  EXPECT_TRUE(ReadBytes(marker_).empty());
}

TEST_F(CrashHandlingTest, AFailedRestartIsLoggedAndEndsAsAClose) {
  // A copy of the child that deletes itself before it crashes: its restart
  // finds no program to start.
  const std::string copy = temp_ / "launcher-copy";
  // The child deletes argv[0], so it runs from a copy; otherwise the program that the other tests
  // start would be gone.
  std::filesystem::copy_file(CRASH_CHILD, copy);
  const ChildRun run = Run("unlink-then-null", true, copy);
  EXPECT_EQ(run.word, std::optional<std::uint32_t>(0x01000006u));
  EXPECT_TRUE(Contains(run.log, L"\t\trestart launcher: cmd=\"-restart\"\r\n"));
  // Error 2 is "no such file", the expected result of starting the deleted copy.
  EXPECT_TRUE(Contains(run.log, L"ERROR:\tstart process: name=\"" + std::wstring(copy.begin(), copy.end()) +
                                    L"\" sys_error=\"2\"\r\n"))
      << std::string(run.log.begin(), run.log.end());
  EXPECT_TRUE(Contains(run.log,
                       L"\t\tTermination. Reason: close after unhandled exception occurred; Code: 0x01000006\r\n"));
  EXPECT_TRUE(ReadBytes(marker_).empty());
}

TEST(ExceptionCodeNameTest, NamesTheKnownCodes) {
  EXPECT_STREQ(ExceptionCodeName(0xC0000005), L"EXCEPTION_ACCESS_VIOLATION");
  EXPECT_STREQ(ExceptionCodeName(0xC00000FD), L"EXCEPTION_STACK_OVERFLOW");
  EXPECT_STREQ(ExceptionCodeName(0x80000002), L"EXCEPTION_DATATYPE_MISALIGNMENT");
  EXPECT_STREQ(ExceptionCodeName(0xE06D7363), L"unknown");
  platform::CrashInfo info;
  info.code = 0xC0000094;
  // The address is printed in decimal, so 4198400 appears with the same digits and not as
  // 0x401000.
  info.address = 4198400;
  EXPECT_EQ(DescribeSehException(info), L"Unexpected exception: code=EXCEPTION_INT_DIVIDE_BY_ZERO flags=0 addr=4198400");
}

}  // namespace
}  // namespace zm::utils
