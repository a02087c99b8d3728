/*
 * Lines reach the tray's log file either through the process-wide log queue, with a TrayLog
 * attached as its sink, or by direct calls to WriteLine, and the tests read the files back byte by
 * byte. InitTrayLog has to open the log and SetEnabled has to switch it on before a line is
 * accepted. The files are UTF-16 with a byte-order mark, and the writer's pid stands in front of
 * each line. The queue and the settings are shared by the whole process, so tests that touch them
 * put them back.
 */
#include "Tray/Diagnostics/TrayLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "Base/Log/Log.h"
#include "Base/Log/LogQueue.h"
#include "Tray/Settings/TraySettings.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

using zm::String;
using zm::testing::FromUtf16Le;
using zm::testing::ReadBytes;

class TrayLogTest : public ::testing::Test {
 protected:
  // Lines queued by earlier tests would otherwise be the first thing written to this test's log.
  void SetUp() override { zm::utils::LogQueue::Instance().Discard(); }
  void TearDown() override {
    zm::utils::LogQueue::Instance().SetSink(nullptr);
    zm::utils::LogQueue::Instance().Discard();
  }

  std::string LogPath(const char* suffix = "") const {
    return (folder_ / "logs" / (std::string("VelmoraGameUpdater") + suffix + ".log")).string();
  }
  String Base() const { return String(folder_.path().c_str()); }
  // The file's text after its byte-order mark.
  std::wstring Text(const std::string& path) const {
    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << path;
    return FromUtf16Le(bytes.substr(2));
  }
  // The log is enabled before it becomes the sink, because a disabled log refuses lines and the
  // queue may hand over its waiting ones.
  void Attach(TrayLog& log) {
    log.SetEnabled(true);
    zm::utils::LogQueue::Instance().SetSink(&log);
  }

  zm::testing::TempFolder folder_;
  const std::wstring pid_ = L"[pid=" + std::to_wstring(::getpid()) + L"] ";
};

TEST_F(TrayLogTest, LinesQueuedBeforeTheLogOpenedComeFirst) {
  zm::utils::WriteLog(zm::utils::LOG_INFO, L"early one");
  // The result tells whether a sink took the line: 0 while it only waits in the queue, 1 once the
  // log is attached.
  EXPECT_EQ(zm::utils::WriteLog(zm::utils::LOG_WARNING, L"early two"), 0);
  TrayLog log;
  // The base folder ends in a backslash here and has none in the other tests; both must lead to
  // the same logs folder.
  ASSERT_TRUE(InitTrayLog(Base() + L"\\", log, L"", false));
  // Not enabled yet: nothing is written.
  EXPECT_FALSE(log.WriteLine(L"ignored\r\n"));
  Attach(log);
  EXPECT_EQ(zm::utils::WriteLog(zm::utils::LOG_ERROR, L"path \\\\?\\/games/sorvo"), 1);
  const std::wstring text = Text(LogPath());
  const std::size_t one = text.find(pid_);
  ASSERT_EQ(one, 0u) << std::string(text.begin(), text.end());
  EXPECT_NE(text.find(L"  \t\tearly one\r\n"), std::wstring::npos);
  EXPECT_LT(text.find(L"early one"), text.find(L"WARNING:\tearly two\r\n"));
  EXPECT_LT(text.find(L"early two"), text.find(L"ERROR:\tpath /games/sorvo\r\n"));
  // The last argument of InitTrayLog was false, so the file has no header and starts directly with
  // the first line's pid.
  EXPECT_EQ(text.find(L"Log started"), std::wstring::npos);
  // Three lines, each with the writer's pid in front of the time.
  std::size_t lines = 0;
  for (std::size_t at = text.find(pid_); at != std::wstring::npos; at = text.find(pid_, at + 1)) ++lines;
  EXPECT_EQ(lines, 3u);
}

TEST_F(TrayLogTest, TheHostLogGetsAHeaderEachTime) {
  for (int run = 0; run < 2; ++run) {
    TrayLog log;
    ASSERT_TRUE(InitTrayLog(Base(), log, L"_host", true));
    log.SetEnabled(true);
    EXPECT_TRUE(log.WriteLine(L"run\r\n"));
  }
  const std::wstring text = Text(LogPath("_host"));
  // Searching backwards from position 0 can only match at the start, so this asks whether the text
  // begins with the header.
  ASSERT_EQ(text.rfind(L"Log started:\r\n", 0), 0u);
  const std::size_t second = text.find(L"run\r\n\r\n\r\nLog started:\r\n");
  ASSERT_NE(second, std::wstring::npos);
  // "DD/MM/YYYY hh:mm:ss" and an empty line after each header.
  EXPECT_EQ(text.substr(14 + 19, 4), L"\r\n\r\n");
  EXPECT_EQ(text.substr(14 + 2, 1), L"/");
}

TEST_F(TrayLogTest, ALogOverTheLimitMovesToTheBackup) {
  std::filesystem::create_directories(folder_ / "logs");
  // The limit itself is still allowed: a file of exactly that size is added to, and one byte more
  // moves it away.
  for (const std::size_t size : {TrayLog::kRotateAboveBytes, TrayLog::kRotateAboveBytes + 1}) {
    std::filesystem::remove(LogPath() + ".bak");
    zm::testing::WriteBytes(LogPath(), "\xFF\xFE" + std::string(size - 2, 'a'));
    TrayLog log;
    ASSERT_TRUE(InitTrayLog(Base(), log, L"", false));
    log.SetEnabled(true);
    EXPECT_TRUE(log.WriteLine(L"x"));
    const std::string bytes = ReadBytes(LogPath());
    const std::string backup = ReadBytes(LogPath() + ".bak");
    if (size == TrayLog::kRotateAboveBytes) {
      // The added text is the pid prefix and one "x", at two bytes per character; no second
      // byte-order mark is written.
      EXPECT_EQ(bytes.size(), size + 2 * (pid_.size() + 1)) << size;
      EXPECT_TRUE(backup.empty());
    } else {
      EXPECT_EQ(Text(LogPath()), pid_ + L"x");
      EXPECT_EQ(backup.size(), size);
    }
  }
}

TEST_F(TrayLogTest, TheSharedLogTakesEveryLineToo) {
  TraySettings& settings = TraySettings::Instance();
  const std::string shared = (folder_ / "shared.log").string();
  TrayLog log;
  EXPECT_FALSE(log.OpenShared());
  settings.shared_log = true;
  settings.shared_log_path = String(shared.c_str());
  ASSERT_TRUE(InitTrayLog(Base(), log, L"", false));
  EXPECT_TRUE(log.OpenShared());
  log.SetEnabled(true);
  EXPECT_TRUE(log.WriteLine(L"both\r\n"));
  // From here on only the shared file takes lines, and WriteLine still succeeds because one target
  // is enough.
  log.CloseOwn();
  EXPECT_TRUE(log.WriteLine(L"shared only\r\n"));
  settings.shared_log = false;
  settings.shared_log_path.clear();
  // The setting is looked at for each line: with the own file closed and the shared log switched
  // off, no target is left.
  EXPECT_FALSE(log.WriteLine(L"nowhere\r\n"));
  EXPECT_EQ(Text(shared), pid_ + L"both\r\n" + pid_ + L"shared only\r\n");
  EXPECT_EQ(Text(LogPath()), pid_ + L"both\r\n");
}

TEST_F(TrayLogTest, AFolderThatCannotBeMadeFails) {
  // A file already holding the name "logs" keeps the folder from being created.
  zm::testing::WriteBytes((folder_ / "logs").string(), "a file, not a folder");
  TrayLog log;
  EXPECT_FALSE(InitTrayLog(Base(), log, L"", false));
}

TEST(TrayLogTextTest, LongPathPrefixesAndInternalErrors) {
  EXPECT_EQ(StripLongPathPrefix(L"\\\\?\\C:\\a and \\\\?\\/b"), L"C:\\a and /b");
  // The prefix is removed wherever it occurs in a text, but only in full; without its closing
  // backslash the text stays as it is.
  EXPECT_EQ(StripLongPathPrefix(L"\\\\?"), L"\\\\?");
  zm::testing::LogCapture log;
  LogInternalError(L"Cannot track proc with 0 pid");
  EXPECT_TRUE(log.Has(L"WARNING:\tInternal error. Cannot track proc with 0 pid\r\n"));
}

}  // namespace
