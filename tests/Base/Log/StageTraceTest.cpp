/*
 * Checks that stage tracing writes one stamped line for each named moment and each log line when
 * its environment variable names a file. The test takes its own monotonic clock readings around
 * the calls, then parses the trace and expects the stamps to lie between them in call order. A
 * recording sink is attached meanwhile so that WriteLog takes its normal route.
 */
#include "Base/Log/StageTrace.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Log/Log.h"
#include "Base/Log/LogQueue.h"
#include "support/RecordingLogSink.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

std::int64_t MonotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before multiplying, so that the nanoseconds are computed in 64 bits whatever the width
  // of tv_sec.
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Stamped {
  std::int64_t nanoseconds;
  std::string text;
};

std::vector<Stamped> ReadTrace(const std::string& path) {
  std::vector<Stamped> lines;
  std::istringstream in(testing::ReadBytes(path));
  for (std::string line; std::getline(in, line);) {
    // Splits at the first space only: "123 Start update process" gives 123 and the whole text
    // after it. A stamp that is not a number makes stoll throw, which fails the test.
    const std::size_t space = line.find(' ');
    lines.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
  }
  return lines;
}

// Stamps on the monotonic clock in the order of the calls, the named
// moments and every log line alike, one line each.
TEST(StageTraceTest, StampsMomentsAndLogLinesInOrder) {
  testing::TempFolder folder;
  const std::string trace = (folder / "stage.trace").string();
  testing::ScopedEnvironment variable{kStageTraceVariable, trace};
  testing::RecordingSink sink;
  LogQueue::Instance().SetSink(&sink);
  const std::int64_t before = MonotonicNow();
  TraceStage("main");
  WriteLog(LOG_INFO, L"Start update process");
  // The carriage return and the line feed each become a space, so the entry stays on one line, and
  // U+00E9 is written as UTF-8.
  WriteLog(LOG_ERROR, L"two\r\nlines \u00e9");
  const std::int64_t after = MonotonicNow();
  LogQueue::Instance().SetSink(nullptr);

  const std::vector<Stamped> lines = ReadTrace(trace);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "main");
  EXPECT_EQ(lines[1].text, "Start update process");
  EXPECT_EQ(lines[2].text, "two  lines \xc3\xa9");
  // Equal stamps are allowed, since two readings of the clock may coincide.
  EXPECT_LE(before, lines[0].nanoseconds);
  EXPECT_LE(lines[0].nanoseconds, lines[1].nanoseconds);
  EXPECT_LE(lines[1].nanoseconds, lines[2].nanoseconds);
  EXPECT_LE(lines[2].nanoseconds, after);
}

TEST(StageTraceTest, WritesNothingWithoutTheSetting) {
  testing::TempFolder folder;
  testing::ScopedEnvironment variable{kStageTraceVariable, ""};
  testing::RecordingSink sink;
  LogQueue::Instance().SetSink(&sink);
  TraceStage("main");
  WriteLog(LOG_INFO, L"Start update process");
  LogQueue::Instance().SetSink(nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace zm::utils
