/*
 * Checks the path of a log line from WriteLog through the process-wide LogQueue to a sink, which
 * is either a recording one or a real LogFile. WriteLog formats and queues the line, then tries to
 * deliver what is pending; without a working sink the lines wait in order. The fixture resets the
 * queue around each test and pins local time to UTC, so that whole lines can be compared with
 * fixed dates. The file tests look at the raw bytes to tell a fresh log from a continued or
 * rotated one.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cwchar>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Base/Log/Log.h"
#include "Base/Log/LogFile.h"
#include "Base/Log/LogQueue.h"
#include "support/FakeClock.h"
#include "support/RecordingLogSink.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

using testing::FromUtf16Le;
using testing::ReadBytes;
using testing::RecordingSink;
using testing::WriteBytes;

// Local time is UTC while it lives; the zone before it comes back after.
class UtcTimeZone {
 public:
  // The old value is copied because setenv may invalidate the pointer getenv returned. Keeping it
  // optional tells a variable that was unset from one that was set to nothing, and the destructor
  // unsets or restores accordingly.
  UtcTimeZone() {
    if (const char* zone = ::getenv("TZ")) old_ = zone;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~UtcTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // A copy would restore the zone a second time, possibly while another object still relies on
  // UTC.
  UtcTimeZone(const UtcTimeZone&) = delete;
  UtcTimeZone& operator=(const UtcTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

class LogTest : public ::testing::Test {
 protected:
  // The queue outlives each test, so sink and pending lines left by an earlier one must go before
  // the test counts its own.
  void SetUp() override {
    LogQueue::Instance().SetSink(nullptr);
    LogQueue::Instance().Discard();
  }
  // The sinks are locals of the test bodies, so the queue must not keep pointing at one when the
  // next test writes.
  void TearDown() override {
    LogQueue::Instance().SetSink(nullptr);
    LogQueue::Instance().Discard();
  }

  // As a member it is in force before SetUp and until after TearDown.
  UtcTimeZone utc_;

  // 3 February 2026, 09:05:07 UTC.
  static std::chrono::system_clock::time_point Morning() {
    return std::chrono::system_clock::from_time_t(1770109507);
  }
};

TEST_F(LogTest, LineLayout) {
  const platform::LocalTime time{2026, 2, 3, 9, 5, 7};
  EXPECT_EQ(FormatLogLine(LOG_INFO, L"text", time), L"03/02/2026 09:05:07  \t\ttext\r\n");
  EXPECT_EQ(FormatLogLine(LOG_WARNING, L"text", time), L"03/02/2026 09:05:07  WARNING:\ttext\r\n");
  EXPECT_EQ(FormatLogLine(LOG_ERROR, L"text", time), L"03/02/2026 09:05:07  ERROR:\ttext\r\n");
  EXPECT_EQ(FormatLogLine(static_cast<LogLevel>(3), L"text", time), L"03/02/2026 09:05:07  \ttext\r\n");
  EXPECT_EQ(FormatLogLine(LOG_INFO, L"copy \\\\?\\C:\\a to \\\\?\\D:\\b", time),
            L"03/02/2026 09:05:07  \t\tcopy C:\\a to D:\\b\r\n");
}

TEST_F(LogTest, WriteLogStampsTheLocalTime) {
  testing::FakeClock clock(0, Morning());
  RecordingSink sink;
  LogQueue::Instance().SetSink(&sink);
  EXPECT_EQ(WriteLog(LOG_INFO, L"hello"), 1);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0], L"03/02/2026 09:05:07  \t\thello\r\n");
}

TEST_F(LogTest, LinesWaitForTheSinkAndKeepTheirOrder) {
  RecordingSink sink;
  EXPECT_EQ(WriteLog(LOG_INFO, L"one"), 0);
  EXPECT_EQ(WriteLog(LOG_INFO, L"two"), 0);
  LogQueue::Instance().SetSink(&sink);
  // Set after the sink was attached, yet three lines are pending below: attaching alone delivers
  // nothing, the next WriteLog does.
  sink.failing = true;
  EXPECT_EQ(WriteLog(LOG_INFO, L"three"), 0);
  EXPECT_EQ(LogQueue::Instance().PendingLines(), 3u);
  sink.failing = false;
  // The result says whether the line got through, not how many did: this call delivers four lines
  // and returns 1.
  EXPECT_EQ(WriteLog(LOG_INFO, L"four"), 1);
  ASSERT_EQ(sink.lines.size(), 4u);
  const wchar_t* order[] = {L"one", L"two", L"three", L"four"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(sink.lines[i].find(order[i]), std::wstring::npos) << i;
  }
  EXPECT_EQ(LogQueue::Instance().PendingLines(), 0u);
}

TEST_F(LogTest, ManyThreadsLoseNothingAndDoubleNothing) {
  RecordingSink sink;
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        WriteLog(LOG_INFO, String::Format(L"t%d-%d", t, i));
      }
    });
    // The sink appears while the first threads are already writing.
    if (t == kThreads / 2) LogQueue::Instance().SetSink(&sink);
  }
  for (auto& thread : threads) thread.join();
  // Written after all threads have ended, this line pushes out whatever is still pending. It is
  // the one extra in the expected 8 * 500 + 1 = 4001 lines.
  WriteLog(LOG_INFO, L"last");
  ASSERT_EQ(sink.lines.size(), static_cast<std::size_t>(kThreads * kLines + 1));
  // Each thread's own lines arrive in the order it wrote them.
  std::vector<int> next(kThreads, 0);
  for (const auto& line : sink.lines) {
    int t = 0;
    int i = 0;
    if (std::swscanf(line.c_str() + line.find(L"\t\tt") + 3, L"%d-%d", &t, &i) == 2) {
      // A lost, doubled or swapped line breaks the run of numbers for its thread.
      EXPECT_EQ(i, next[t]) << "thread " << t;
      next[t] = i + 1;
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);
}

TEST_F(LogTest, LogFileStartsFreshWithAByteOrderMark) {
  testing::TempFolder folder;
  testing::FakeClock clock(0, Morning());
  const std::string path = folder / "SorvoLauncher.log";
  {
    LogFile file;
    ASSERT_TRUE(file.Start(String(path.c_str()), String((folder / "logs").c_str())));
    WriteLog(LOG_WARNING, L"queued before");
    LogQueue::Instance().SetSink(&file);
    WriteLog(LOG_INFO, L"after");
    // Detached before the block ends, since the queue must not point at a destroyed file. The file
    // is read only after the LogFile is gone.
    LogQueue::Instance().SetSink(nullptr);
  }
  const std::string bytes = ReadBytes(path);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  // The line queued before Start still lands below the heading, because it reaches the file only
  // with the next WriteLog.
  EXPECT_EQ(FromUtf16Le(bytes.substr(2)),
            L"Log started:\r\n03/02/2026 09:05:07\r\n\r\n"
            L"03/02/2026 09:05:07  WARNING:\tqueued before\r\n"
            L"03/02/2026 09:05:07  \t\tafter\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(folder / "logs"));
}

TEST_F(LogTest, LogFileRotation) {
  testing::TempFolder folder;
  const std::string path = folder / "l.log";
  const std::string backup = path + ".bak";
  const struct {
    std::size_t size;
    bool rotated;
  } cases[] = {{102400, false}, {102401, true}, {0, false}};
  for (const auto& c : cases) {
    std::filesystem::remove(backup);
    WriteBytes(backup, "old backup");
    WriteBytes(path, std::string(c.size, 'x'));
    LogFile file;
    ASSERT_TRUE(file.Start(String(path.c_str()), String()));
    file.Close();
    const std::string bytes = ReadBytes(path);
    if (c.rotated) {
      EXPECT_EQ(std::filesystem::file_size(backup), c.size);
      EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    } else if (c.size == 0) {
      // An empty file is started like a new one, with a byte order mark, and the old backup stays.
      EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
      EXPECT_EQ(ReadBytes(backup), "old backup");
    } else {
      EXPECT_EQ(ReadBytes(backup), "old backup");
      EXPECT_EQ(bytes.substr(0, c.size), std::string(c.size, 'x'));
      // 16 bytes are 8 UTF-16 units, just the two line breaks and "Log ". A continued file gets no
      // second byte order mark in between.
      EXPECT_EQ(FromUtf16Le(bytes.substr(c.size, 16)), L"\r\n\r\nLog ");
    }
  }
}

TEST_F(LogTest, ALogThatCannotBeMovedAsideIsKept) {
  testing::TempFolder folder;
  const std::string path = folder / "l.log";
  // One byte over the limit, so Start has to try the rotation.
  const std::string old(102401, 'x');
  WriteBytes(path, old);
  // A backup that can be neither deleted nor replaced.
  std::filesystem::create_directories(path + ".bak/inside");
  LogFile file;
  ASSERT_TRUE(file.Start(String(path.c_str()), String()));
  file.Close();
  EXPECT_EQ(ReadBytes(path).substr(0, old.size()), old);
  EXPECT_EQ(FromUtf16Le(ReadBytes(path).substr(old.size(), 16)), L"\r\n\r\nLog ");

  // The next start moves it aside after all.
  std::filesystem::remove_all(path + ".bak");
  // Taken after the first run, so it counts the old bytes and what that run appended; the backup
  // must hold both.
  const std::uintmax_t kept = std::filesystem::file_size(path);
  ASSERT_TRUE(file.Start(String(path.c_str()), String()));
  file.Close();
  EXPECT_EQ(std::filesystem::file_size(path + ".bak"), kept);
  EXPECT_EQ(ReadBytes(path).substr(0, 2), "\xFF\xFE");
}

TEST_F(LogTest, ClosedLogFileRefusesWrites) {
  LogFile file;
  // A LogFile that was never started refuses writes just like one that was closed.
  EXPECT_FALSE(file.WriteToLogFile(L"x"));
  testing::TempFolder folder;
  ASSERT_TRUE(file.Start(String((folder / "a.log").c_str()), String()));
  EXPECT_FALSE(file.WriteToLogFile(L""));
  EXPECT_FALSE(file.WriteToLogFile(nullptr));
  EXPECT_TRUE(file.WriteToLogFile(L"x"));
  file.Close();
  EXPECT_FALSE(file.WriteToLogFile(L"x"));
  // Start does not create a missing parent folder of the log file itself; it fails instead.
  EXPECT_FALSE(file.Start(String((folder / "missing/a.log").c_str()), String()));
}

}  // namespace
}  // namespace zm::utils
