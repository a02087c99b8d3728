/*
 * Drives the runner of updater plug-ins step by step and checks what it leaves behind. The tests
 * write plug-in libraries and their scripts into temporary folders, queue them with AddUpdater and
 * call Step themselves, so they decide how far a run gets. The outcome is read from the journal
 * the plug-ins append to, the alerts waiting in the runner, the files in the game folder, the
 * shared configuration and the messages posted to the page. Waiting time comes from a fake clock.
 */
#include "Update/Actions/Install/Plugins/ActionRunUpdaters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/Files/SafeFileOperations.h"
#include "Content/Config/IntegrityOptions.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Update/Actions/Foundation/Alerts/UpdaterAlerts.h"
#include "Update/Actions/Install/Plugins/TestPlugins.h"
#include "Update/Notices/LauncherMessages.h"
#include "support/FakeClock.h"
#include "support/Desktop/PageRecord.h"

namespace {

using zm::String;

// What the runner posted, as "<what> <id>".
std::vector<std::string> Drain(Action& action) {
  // PopAlert takes an alert off the queue and returns null when none is left, so the runner has no
  // alerts after this. The context is the updater's index cast to a pointer: updater 2 finishing
  // reads "updater has finished 2".
  std::vector<std::string> alerts;
  while (zm::AlertPtr alert = action.PopAlert()) {
    alerts.push_back(String(alert->What()).ToUtf8() + " " +
                     std::to_string(reinterpret_cast<std::uintptr_t>(alert->GetContext())));
  }
  return alerts;
}

const std::wstring kRestart = L"#" + std::to_wstring(ZM_ON_RESTART_LAUNCHER_EVT) + L" 0 1";

class ActionRunUpdatersTest : public zm::testing::PluginTest {
 protected:
  // Steps until done, at most passes times; the number of steps taken.
  int Run(ActionRunUpdaters& runner, int passes = 50) {
    // The limit keeps a runner that waits, for example for a restart, from hanging the test. A
    // runner that is already done takes 0 steps.
    int steps = 0;
    while (!runner.IsDone() && steps < passes) {
      runner.Step();
      ++steps;
    }
    return steps;
  }
  // Looks for a file renamed for deletion: the name, a dot, anything, then ".killme". The size
  // check comes before substr because a file name shorter than 7 characters would make file.size()
  // - 7 wrap around and substr throw.
  bool KilledFileExists(const std::string& name) const {
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      const std::string file = entry.path().filename().string();
      if (file.rfind(name + ".", 0) == 0 && file.size() > 7 && file.substr(file.size() - 7) == ".killme") return true;
    }
    return false;
  }
  std::string ConfigFile() const { return zm::testing::ReadBytes(Game("SorvoLauncher.cfg").string()); }

  zm::testing::PageRecord page_;
  zm::testing::FakeClock clock_;
};

TEST_F(ActionRunUpdatersTest, RunsEachPluginInTurnAndMarksItsFileForDeletion) {
  ActionRunUpdaters runner(L"client");
  EXPECT_EQ(runner.AddUpdater(AddPlugin("zm_a_client_patch.so", "v1", "a", "finish_after=3").c_str()), 0u);
  EXPECT_EQ(runner.AddUpdater(AddPlugin("zm_b_client_patch.so", "v3", "b").c_str()), 1u);
  EXPECT_EQ(runner.AddUpdater(AddPlugin("zm_c_client_patch.so", "v6", "c", "finish_after=2").c_str()), 2u);
  // The same path again is the same updater.
  EXPECT_EQ(runner.AddUpdater(GamePath("zm_a_client_patch.so").c_str()), 0u);

  // Six plug-in passes fit in four steps, as a finished plug-in hands over within the same step:
  // steps 1 and 2 poll a, step 3 ends a, runs b's one pass and starts c, step 4 ends c.
  EXPECT_EQ(Run(runner), 4);
  EXPECT_FALSE(runner.IsFailed());
  EXPECT_EQ(Drain(runner), (std::vector<std::string>{"updater has finished 0", "updater has finished 1",
                                                     "updater has finished 2"}));
  // a: polled until its third pass, then stopped and released.
  EXPECT_EQ(Calls("a"), (std::vector<std::string>{
                            Calls("a")[0], "start 1", "finished", "progress", "start 2", "finished", "progress",
                            "start 3", "finished", "stop", "release"}));
  // b finished on its first pass and c was started in the same pass.
  const std::vector<std::string> journal = Journal();
  // Finds a whole journal line and gives its index. A line that is absent gets the journal's
  // length, which is greater than any real index.
  const auto position = [&journal](const std::string& line) {
    return std::find(journal.begin(), journal.end(), line) - journal.begin();
  };
  EXPECT_LT(position("a release"), position("b version"));
  EXPECT_LT(position("b release"), position("c version"));
  EXPECT_LT(position("c start 1"), position("c start 2"));
  for (const char* name : {"zm_a_client_patch.so", "zm_b_client_patch.so", "zm_c_client_patch.so"}) {
    EXPECT_FALSE(std::filesystem::exists(Game(name))) << name;
    EXPECT_TRUE(KilledFileExists(name)) << name;
    EXPECT_TRUE(KilledFileExists(std::string(name) + ".sig")) << name;
  }
  // The last plug-in's fraction stays counted: no clamping here.
  EXPECT_DOUBLE_EQ(runner.GetProgress(), static_cast<double>((0.5f + 3.0f) / 3.0f));
  EXPECT_TRUE(log_.Has(L"post-update process(id = 2): start"));
  // No main window serves plug-ins here: their start records name none.
  for (const std::string& line : journal) {
    if (line.find(" create") != std::string::npos) {
      EXPECT_NE(line.find("main_window=null"), std::string::npos) << line;
    }
  }
}

TEST_F(ActionRunUpdatersTest, ProgressCountsFinishedPluginsAndTheRunningOnesFraction) {
  ActionRunUpdaters runner(L"client");
  runner.AddUpdater(AddPlugin("zm_a_client_patch.so", "v5", "a").c_str());
  runner.AddUpdater(AddPlugin("zm_b_client_patch.so", "v5", "b", "finish_after=100\nprogress=0.5").c_str());
  runner.AddUpdater(AddPlugin("zm_c_client_patch.so", "v5", "c").c_str());
  EXPECT_DOUBLE_EQ(runner.GetProgress(), 0.0);
  // One step ends a, whose default finish_after is 1, and starts b, which stays unfinished. That
  // makes 1 finished plus b's 0.5 out of 3, so 0.5; c has not been loaded yet.
  runner.Step();
  EXPECT_FALSE(runner.IsDone());
  EXPECT_DOUBLE_EQ(runner.GetProgress(), (0.5 + 1) / 3);
  EXPECT_FALSE(Saw("c", "version"));
}

TEST_F(ActionRunUpdatersTest, ResultFlagsReachTheConfiguration) {
  struct Case {
    const char* flags;
    bool success;
    bool integrity;
    bool unknownVersion;
    bool applyUpdates;
    bool restart;
    bool nextRuns;
  };
  // Each row is the script of plug-in a and what one step must leave. 0x100 with success sets the
  // apply-updates mode, asks for a restart and holds b back; with success=0 the same flag still
  // asks for the restart but leaves the mode alone. 0x200 and 0x400 act the same whether the
  // plug-in succeeded or not.
  const Case cases[] = {
      {"0", true, false, false, false, false, true},
      {"0x200", true, true, false, false, false, true},
      {"0x400", true, false, true, false, true, false},
      {"0x100", true, false, false, true, true, false},
      {"0x800", true, false, false, false, false, true},  // other bits are ignored
      {"0x200", false, true, false, false, false, true},
      {"0x400", false, false, true, false, true, false},
      {"0x100", false, false, false, false, true, false},
  };
  const String option = zm::utils::MakeIntegrityOption(L"client");
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.flags) + (test.success ? " success" : " failure"));
    // The key is set again after Reset because the plug-ins are signed with keys_. The version is
    // a known one, so that "unknown" can come from this run alone, and the saved configuration is
    // removed so that its presence later proves a save.
    Reset();
    Config()->settings.SetUpdaterPublisherKey(String(keys_.PublicKeyHex().c_str()).c_str());
    Config()->SetPartVersion(L"client", L"1.0");
    std::filesystem::remove(Game("SorvoLauncher.cfg"));
    std::filesystem::remove(scripts_.path() / "journal");
    page_.Take();
    ActionRunUpdaters runner(L"client");
    runner.AddUpdater(AddPlugin("zm_a_client_patch.so", "v4", "a",
                                std::string("flags=") + test.flags + "\nsuccess=" + (test.success ? "1" : "0"))
                          .c_str());
    runner.AddUpdater(AddPlugin("zm_b_client_patch.so", "v4", "b").c_str());
    runner.Step();

    EXPECT_EQ(Config()->settings.GetOptions().Contains(option), test.integrity);
    EXPECT_EQ(Config()->GetPartVersion(L"client") == L"unknown", test.unknownVersion);
    EXPECT_EQ(Config()->settings.GetOptions().HasAll(zm::utils::INSTALL_MODE_APPLY_UPDATES), test.applyUpdates);
    // A file is expected just when one of the three settings changed. A restart with no change, as
    // for 0x100 with success=0, saves nothing.
    const bool saved = test.integrity || test.unknownVersion || test.applyUpdates;
    EXPECT_EQ(std::filesystem::exists(Game("SorvoLauncher.cfg")), saved);
    if (test.integrity) {
      EXPECT_NE(ConfigFile().find("integrity_client"), std::string::npos);
    }
    EXPECT_EQ(runner.IsRestartRequested(), test.restart);
    const std::vector<std::wstring> posted = page_.Take();
    EXPECT_EQ(std::count(posted.begin(), posted.end(), kRestart), test.restart ? 1 : 0);
    EXPECT_EQ(Saw("b", "start 1"), test.nextRuns);
    // A failed plug-in keeps its file; a restart keeps the runner going.
    EXPECT_EQ(std::filesystem::exists(Game("zm_a_client_patch.so")), !test.success);
    // b finishes on its first pass, within the same step, so the runner is done unless it is
    // waiting for the restart.
    EXPECT_EQ(runner.IsDone(), test.nextRuns);
    EXPECT_FALSE(runner.IsFailed());
  }
}

TEST_F(ActionRunUpdatersTest, AWaitForARestartThatNeverComesIsBounded) {
  ActionRunUpdaters runner(L"client");
  runner.AddUpdater(AddPlugin("zm_a_client_patch.so", "v5", "a", "flags=0x100").c_str());
  runner.AddUpdater(AddPlugin("zm_b_client_patch.so", "v5", "b").c_str());
  runner.Step();
  ASSERT_TRUE(runner.IsRestartRequested());
  for (int i = 0; i < 10; ++i) runner.Step();
  EXPECT_FALSE(runner.IsDone());
  // One millisecond short of the limit the runner still waits; at exactly kRestartWaitMs it gives
  // up. It is then done without having loaded b, and says so in the log.
  clock_.Advance(ActionRunUpdaters::kRestartWaitMs - 1);
  runner.Step();
  EXPECT_FALSE(runner.IsDone());
  clock_.Advance(1);
  runner.Step();
  EXPECT_TRUE(runner.IsDone());
  EXPECT_FALSE(Saw("b", "version"));
  EXPECT_TRUE(log_.Has(L"The requested launcher restart has not happened"));
}

TEST_F(ActionRunUpdatersTest, FailuresEndTheRunOrSkipThePlugin) {
  struct Case {
    const char* name;
    const char* variant;
    const char* script;
    bool signedPlugin;
    const char* alert;
    bool failed;
    bool nextRuns;
    bool fileKept;
  };
  // A plug-in that cannot be loaded marks the runner as failed; one that fails later gives an
  // inner error and leaves IsFailed false. Just the last row lets b run, since there every call
  // worked and the plug-in merely reported no success. The progress row needs finish_after=2
  // because progress is asked for after a pass that did not finish.
  const Case cases[] = {
      {"unsigned", "v5", "", false, "load updater error 0", true, false, true},
      {"refused version", "v5", "version=9", true, "load updater error 0", true, false, true},
      {"content refused", "v5", "content_result=0", true, "load updater error 0", true, false, true},
      {"content throws", "v4", "content_throw=1", true, "load updater error 0", true, false, true},
      {"start fails", "v5", "start_fail=1", true, "updater's inner error 0", false, false, true},
      {"finish query fails", "v3", "finished_fail=1", true, "updater's inner error 0", false, false, true},
      {"progress query fails", "v6", "finish_after=2\nprogress_fail=1", true, "updater's inner error 0", false,
       false, true},
      {"unsuccessful", "v1", "success=0", true, "updater's inner error 0", false, true, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove(scripts_.path() / "journal");
    log_.Clear();
    {
      ActionRunUpdaters runner(L"client");
      if (test.signedPlugin) {
        AddPlugin("zm_a_client_patch.so", test.variant, "a", test.script);
      } else {
        std::filesystem::remove(Game("zm_a_client_patch.so.sig"));
        zm::testing::WritePlugin(Game("zm_a_client_patch.so"), test.variant, "a", nullptr);
      }
      runner.AddUpdater(GamePath("zm_a_client_patch.so").c_str());
      runner.AddUpdater(AddPlugin("zm_b_client_patch.so", "v5", "b").c_str());
      Run(runner);
      EXPECT_TRUE(runner.IsDone());
      EXPECT_EQ(runner.IsFailed(), test.failed);
      const std::vector<std::string> alerts = Drain(runner);
      ASSERT_FALSE(alerts.empty());
      EXPECT_EQ(alerts.front(), test.alert);
      EXPECT_EQ(Saw("b", "start 1"), test.nextRuns);
      EXPECT_EQ(std::filesystem::exists(Game("zm_a_client_patch.so")), test.fileKept);
      if (std::string(test.name) == "content throws") {
        EXPECT_TRUE(log_.Has(L"post-update process(id = 0): got exception during init"));
      }
    }
    // Whatever was created is released, at the latest with the runner.
    if (Saw("a", "create")) {
      EXPECT_TRUE(Saw("a", "release"));
    }
  }
}

TEST_F(ActionRunUpdatersTest, InnerErrorsCarryThePluginsTexts) {
  ActionRunUpdaters runner(L"client");
  runner.AddUpdater(AddPlugin("zm_a_client_patch.so", "v5", "a", "success=0").c_str());
  Run(runner);
  const zm::AlertPtr alert = runner.PopAlert();
  // alert owns the object and must outlive inner. The cast gives null for another kind of alert,
  // and the assertion then stops the test before inner is used.
  const auto* inner = dynamic_cast<const updater_inner_error*>(alert.get());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetFirstText(), L"scripted failure");
  EXPECT_EQ(inner->GetSecondText(), L"tag a");
  EXPECT_EQ(inner->GetUpdaterName(), GamePath("zm_a_client_patch.so"));
}

TEST_F(ActionRunUpdatersTest, ARemovedRunnerReleasesAPluginStillRunning) {
  {
    ActionRunUpdaters runner(L"client");
    runner.AddUpdater(AddPlugin("zm_a_client_patch.so", "v5", "a", "finish_after=100").c_str());
    runner.Step();
    EXPECT_FALSE(Saw("a", "release"));
  }
  // With release as the last call and stop present, stop must have come before it.
  EXPECT_EQ(Calls("a").back(), "release");
  EXPECT_TRUE(Saw("a", "stop"));
}

TEST_F(ActionRunUpdatersTest, AFileThatCannotBeRenamedRestoresTheConfiguration) {
  zm::utils::RawFileOperations failing;
  failing.rename = [](const wchar_t*, const wchar_t*, zm::utils::SysFileOperationCallback, void*) -> bool {
    ZM_THROW_SYSFO(zm::win32::ERROR_ACCESS_DENIED, zm::utils::SFO_RENAME_FILE, String(L"x"), String(L"y"));
  };
  // Renames go through failing from here. It is a local, so the default has to be put back before
  // the test returns, which is why the checks wait until after that.
  zm::utils::SetRawFileOperationsForTesting(&failing);
  ActionRunUpdaters runner(L"client");
  runner.AddUpdater(AddPlugin("zm_a_client_patch.so", "v5", "a", "flags=0x200").c_str());
  Run(runner);
  zm::utils::SetRawFileOperationsForTesting(nullptr);
  // The finished alert comes out before the rename fails, so both are present. The option for
  // 0x200 has to be gone from memory and from the file.
  EXPECT_EQ(Drain(runner), (std::vector<std::string>{"updater has finished 0", "updater's inner error 0"}));
  EXPECT_FALSE(Config()->settings.GetOptions().Contains(zm::utils::MakeIntegrityOption(L"client")));
  EXPECT_EQ(ConfigFile().find("integrity_client"), std::string::npos);
  EXPECT_TRUE(runner.IsDone());
}

TEST_F(ActionRunUpdatersTest, AConfigurationThatCannotBeSavedIsPutBack) {
  std::filesystem::create_directory(Game("SorvoLauncher.cfg"));  // no file can be written there
  ActionRunUpdaters runner(L"client");
  runner.AddUpdater(AddPlugin("zm_a_client_patch.so", "v5", "a", "flags=0x200").c_str());
  Run(runner);
  const zm::AlertPtr alert = runner.PopAlert();
  const auto* inner = dynamic_cast<const updater_inner_error*>(alert.get());
  ASSERT_NE(inner, nullptr);
  // Here the first alert is the error, with no finished alert ahead of it: the save comes before
  // the plug-in is announced as finished. The plug-in file keeps its name as well.
  EXPECT_EQ(inner->GetFirstText(), L"unexpected error");
  EXPECT_FALSE(Config()->settings.GetOptions().Contains(zm::utils::MakeIntegrityOption(L"client")));
  EXPECT_TRUE(std::filesystem::exists(Game("zm_a_client_patch.so")));
  EXPECT_TRUE(runner.IsDone());
}

}  // namespace
