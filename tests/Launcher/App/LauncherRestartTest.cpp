// The restart's own steps without a window: the pending launcher file
// swapped in, "apply_updates" saved, and the new instance started by its
// path with the arguments it must get. An argument recorder stands in for
// the launcher program.

#include "Launcher/App/LauncherRestart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Launcher/App/SelfUpdate/RestartedInstance.h"
#include "support/GlobalConfig.h"

namespace {

namespace fs = std::filesystem;
using zm::String;

class LauncherRestartTest : public zm::testing::GlobalConfigTest {
 protected:
  fs::path Exe() const { return folder_ / "SorvoLauncher"; }
  void InstallRecorder(const fs::path& as) {
    fs::copy_file(ARGS_RECORDER, as);
    ::chmod(as.c_str(), 0755);
  }
  // The recorder's lines once it has finished (it renames its file into place).
  std::string RecordedArguments() const {
    for (int i = 0; i < 3000 && !fs::exists(output_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return zm::testing::ReadBytes(output_.string());
  }
  std::vector<fs::path> Killme() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      if (entry.path().extension() == ".killme") found.push_back(entry.path());
    }
    return found;
  }
  static std::string SessionArgument(const std::string& recorded) {
    EXPECT_EQ(recorded.rfind("-session_id\n", 0), 0u) << recorded;
    const std::size_t end = recorded.find('\n', 12);
    return recorded.substr(12, end - 12);
  }

  fs::path output_ = folder_ / "args.txt";
  zm::testing::ScopedEnvironment variable_{"VELMORA_TEST_ARGS_FILE", output_.string()};
};

TEST_F(LauncherRestartTest, TheArgumentsSayWhyTheNewInstanceRuns) {
  const struct {
    const wchar_t* version;
    bool background;
    std::vector<std::string> expected;
  } cases[] = {
      {L"", false, {"-session_id", "ID", "-restart"}},
      {L"", true, {"-session_id", "ID", "-restart", "-background"}},
      {L"1.2.3.4", false, {"-session_id", "ID", "-commit", "1.2.3.4"}},
      {L"1.2.3.4", true, {"-session_id", "ID", "-commit", "1.2.3.4", "-background"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeRestartArguments("ID", c.version, c.background), c.expected);
}

TEST_F(LauncherRestartTest, APendingLauncherIsSwappedInAndCommitted) {
  zm::testing::WriteBytes(Exe().string(), "old launcher");
  InstallRecorder(folder_ / "SorvoLauncher.update");
  int deleted = 0;
  EXPECT_TRUE(RestartLauncher(true, L"1.2.3.4", [&] { ++deleted; }));
  EXPECT_EQ(deleted, 1);
  const std::string recorded = RecordedArguments();
  EXPECT_EQ(recorded, "-session_id\n" + SessionArgument(recorded) + "\n-commit\n1.2.3.4\n");
  // The recorder ran under the launcher's name; the old file waits for its clean-up.
  EXPECT_FALSE(fs::exists(folder_ / "SorvoLauncher.update"));
  const std::vector<fs::path> killme = Killme();
  ASSERT_EQ(killme.size(), 1u);
  EXPECT_EQ(zm::testing::ReadBytes(killme.front().string()), "old launcher");
  EXPECT_NE(killme.front().filename().string().find("SorvoLauncher."), std::string::npos);
  const std::string saved = zm::testing::ReadBytes((folder_ / "SorvoLauncher.cfg").string());
  EXPECT_NE(saved.find("apply_updates"), std::string::npos) << saved;
  EXPECT_TRUE(log_.Has(L"\t\tRestarting...\r\n"));
  EXPECT_TRUE(log_.Has(L"\t\trestart launcher: cmd=\"-session_id " + String(SessionArgument(recorded).c_str()) +
                            L" -commit 1.2.3.4\"\r\n"));
}

TEST_F(LauncherRestartTest, ApplyWithoutAPendingFileStillMarksTheConfiguration) {
  InstallRecorder(Exe());
  EXPECT_TRUE(RestartLauncher(true, nullptr, nullptr));
  const std::string recorded = RecordedArguments();
  EXPECT_EQ(recorded, "-session_id\n" + SessionArgument(recorded) + "\n-restart\n");
  EXPECT_TRUE(Killme().empty());
  EXPECT_NE(zm::testing::ReadBytes((folder_ / "SorvoLauncher.cfg").string()).find("apply_updates"), std::string::npos);
}

TEST_F(LauncherRestartTest, FailuresStartNothing) {
  // A version that would carry options of its own.
  InstallRecorder(Exe());
  EXPECT_TRUE(RestartLauncher(false, L"1.2 -chains /tmp/x.xml", nullptr));
  EXPECT_TRUE(log_.Has(L"ERROR:\trestart launcher: invalid version \"1.2 -chains /tmp/x.xml\"\r\n"));
  // A configuration that cannot be saved.
  fs::create_directory(folder_ / "SorvoLauncher.cfg");
  EXPECT_TRUE(RestartLauncher(true, L"1.2", nullptr));
  // No program to start.
  fs::remove(Exe());
  EXPECT_TRUE(RestartLauncher(false, nullptr, nullptr));
  EXPECT_TRUE(log_.Has(L"ERROR:\tstart process: name=\"SorvoLauncher\" sys_error=\"2\"\r\n"));
  // Only the last got as far as the start.
  EXPECT_EQ(log_.Count(L"restart launcher: cmd="), 1);
  EXPECT_FALSE(fs::exists(output_));
}

}  // namespace
