// The main window's button on the task list, recorded: it starts without
// progress, follows the kinds of the status texts and the progress events,
// and holds the error state while an updater window asks for attention.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Launcher/Window/MainWindowFixture.h"
#include "Launcher/Window/TaskbarButton.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/PageNotices.h"

namespace {

using zm::String;

class RecordingTaskbar : public TaskbarButton {
 public:
  explicit RecordingTaskbar(std::vector<std::string>& calls) : calls_(calls) {}
  void SetProgressState(ProgressState state) override {
    static const char* const kNames[] = {"no progress", "indeterminate", "normal", "error"};
    calls_.push_back(kNames[static_cast<int>(state)]);
  }
  void SetProgressValue(std::int32_t percent) override { calls_.push_back("value " + std::to_string(percent)); }

 private:
  std::vector<std::string>& calls_;
};

class LauncherWndTaskbarTest : public zm::testing::MainWindowTest {
 protected:
  MainWindowApplication Application() override {
    MainWindowApplication application = ApplicationOfProcess();
    application.createTaskbarButton = [this] { return std::make_unique<RecordingTaskbar>(taskbar_); };
    return application;
  }

  // What the task list was told since the last look. Each step ends with a
  // page call, so everything posted before it has been handled.
  std::vector<std::string> After(const std::function<void()>& post) {
    taskbar_.clear();
    post();
    PostSetProgressButton(PROGRESS_BUTTON_NONE, false);
    const std::size_t before = host_->Calls().size();
    EXPECT_TRUE(PumpUntil([&] {
      return host_->Calls().size() > before && host_->Calls().back().function == L"setProgressButton";
    }));
    return taskbar_;
  }
  static void Status(std::int32_t kind) { PostSetStatusMsg(L"status", static_cast<ProgressKind>(kind), 0); }
  static void Attention(std::uintptr_t state) { PostToMainWindow(WM_USER_UPDATER_OVERRIDE_STATE, state); }

  std::vector<std::string> taskbar_;
};

TEST_F(LauncherWndTaskbarTest, TheButtonStartsWithoutProgress) {
  // Made with the window, and told nothing more while the page loaded.
  EXPECT_EQ(taskbar_, std::vector<std::string>{"no progress"});
}

TEST_F(LauncherWndTaskbarTest, StatusKindsSetTheStateAfterThePage) {
  const struct {
    std::int32_t kind;
    const char* state;
  } cases[] = {{PROGRESS_KIND_DOWNLOADING, "normal"},
               {PROGRESS_KIND_UNPACKING, "normal"},
               {PROGRESS_KIND_INSTALLING, "normal"},
               {PROGRESS_KIND_WARNING, "normal"},
               {PROGRESS_KIND_ERROR, "error"},
               {PROGRESS_KIND_COMPLETED, "no progress"},
               {PROGRESS_KIND_MIGRATION_WARNING, "no progress"},
               {7, "indeterminate"},
               {-1, "indeterminate"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::size_t before = host_->Calls().size();
    EXPECT_EQ(After([&] { Status(c.kind); }), std::vector<std::string>{c.state});
    ASSERT_GT(host_->Calls().size(), before);
    EXPECT_EQ(host_->Calls()[before].function, L"setStatusMsg");
  }
}

TEST_F(LauncherWndTaskbarTest, TheProgressEventSetsThePageAndTheValue) {
  EXPECT_EQ(After([] { PostSetProgressBar(42, L"1 of 2", L"1 MB/s"); }), std::vector<std::string>{"value 42"});
  bool paged = false;
  for (const auto& call : host_->Calls()) {
    paged = paged || (call.function == L"setProgress" && call.arguments == std::vector<String>{L"42", L"1 of 2", L"1 MB/s"});
  }
  EXPECT_TRUE(paged);
}

TEST_F(LauncherWndTaskbarTest, TheAttentionStateHoldsTheTaskListUntilItEnds) {
  EXPECT_EQ(After([] { Status(PROGRESS_KIND_DOWNLOADING); }), std::vector<std::string>{"normal"});
  EXPECT_EQ(After([] { Attention(1); }), std::vector<std::string>{"error"});
  EXPECT_TRUE(window_->IsAttentionState());
  // Asked again, and status texts of any kind: the error state stays.
  EXPECT_EQ(After([] { Attention(1); }), std::vector<std::string>{});
  EXPECT_EQ(After([] {
              Status(PROGRESS_KIND_INSTALLING);
              Status(PROGRESS_KIND_COMPLETED);
            }),
            std::vector<std::string>{});
  // The value still moves, as the page's bar does.
  EXPECT_EQ(After([] { PostSetProgressBar(100, L"", L""); }), std::vector<std::string>{"value 100"});
  // The end of the attention shows the state of the last status text.
  EXPECT_EQ(After([] { Attention(0); }), std::vector<std::string>{"no progress"});
  EXPECT_FALSE(window_->IsAttentionState());
  EXPECT_EQ(After([] { Attention(0); }), std::vector<std::string>{});
  EXPECT_EQ(After([] { Status(PROGRESS_KIND_ERROR); }), std::vector<std::string>{"error"});
}

}  // namespace
