// Plug-ins with a window of their own: the toolkit they bring stays in the
// process, so these run in a program of their own.

#include "Update/Actions/Install/Plugins/UpdaterPlugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "Update/Actions/Install/Plugins/ContentProviders.h"
#include "Platform/Messages/MessageLoop.h"
#include "Platform/Messages/MessageWindow.h"
#include "Update/Actions/Install/Plugins/TestPlugins.h"
#include "Update/Actions/Install/Plugins/UpdaterWindowChannel.h"
#include "Update/Notices/LauncherMessages.h"

namespace {

using zm::String;
using UpdaterPluginTest = zm::testing::LoadingPluginTest;

// The main window as a plug-in reaches it: a window of the test's own that
// serves the updater window channel on this thread, while the plug-in's
// calls run on a worker as they do in the launcher.
class UpdaterPluginWindowTest : public UpdaterPluginTest {
 protected:
  void SetUp() override {
    UpdaterPluginTest::SetUp();
    UpdaterWindowChannel::Instance().Open(window_.Ref(), [this](const UpdaterWindowRequest& request) {
      return Handle(request);
    }, this);
  }
  void TearDown() override {
    UpdaterWindowChannel::Instance().Close(this);
    UpdaterPluginTest::TearDown();
  }

  // Runs the call on a worker and serves the window until it returns.
  template <typename Call>
  auto OnWorker(Call call) {
    auto answer = std::async(std::launch::async, call);
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) loop_.RunOnce(false);
    return answer.get();
  }

  // The window plug-in with the script, reaching this window.
  bool LoadWindowPlugin(UpdaterPlugin& plugin, const std::string& script) {
    const String path = AddPlugin("zm_w_client_patch.so", "v6win", "w", script);
    UpdaterInfo info = Info();
    info.mainWindow = plugin.MainWindow();
    return plugin.Load(path, info, Config()->settings.GetUpdaterPublisherKey());
  }
  void UnloadOnWorker(UpdaterPlugin& plugin) {
    OnWorker([&plugin] {
      plugin.Unload();
      return true;
    });
  }

  // As the main window: the factory runs with no parent, and a window of
  // the test's own, one per create, stands for what it would make.
  std::intptr_t Handle(const UpdaterWindowRequest& request) {
    std::string line = std::to_string(request.message == WM_USER_UPDATER_CREATE_WND2) + " ";
    if (request.message == WM_USER_UPDATER_CREATE_WND || request.message == WM_USER_UPDATER_CREATE_WND2) {
      line += "create";
      request.createWindow(nullptr);
      *reinterpret_cast<void**>(request.lparam) = &madeWindows_[made_++ % 2];
    } else if (request.message == WM_USER_UPDATER_DESTROY_WND) {
      line += request.unloading ? "destroy on unload" : "destroy";
    } else {
      line += "other " + std::to_string(request.wparam);
    }
    handled_.push_back(line);
    return 1;
  }

  zm::platform::MessageLoop loop_;
  zm::platform::MessageWindow window_{loop_, [](std::uint32_t message, std::uintptr_t, std::intptr_t) {
                                        if (message == WM_USER_UPDATER_REQUEST) {
                                          UpdaterWindowChannel::Instance().ServeNext();
                                        }
                                      }};
  int madeWindows_[2] = {};
  int made_ = 0;
  std::vector<std::string> handled_;
};

TEST_F(UpdaterPluginWindowTest, APluginsMessagesReachTheWindowAndItsWindowGoesBeforeTheRelease) {
  UpdaterPlugin plugin;
  ASSERT_TRUE(LoadWindowPlugin(plugin, "window=2\nattention=1\ndestroy_when=never"));
  ASSERT_TRUE(OnWorker([&plugin] { return plugin.Start(); }));
  for (const std::string& call : Calls("w")) {
    if (call.rfind("create_compatible", 0) == 0) {
      EXPECT_NE(call.find("main_window=set"), std::string::npos) << call;
    }
  }
  EXPECT_TRUE(Saw("w", "create_window class=TestPluginWindow parent=null"));
  EXPECT_TRUE(Saw("w", "window created"));
  EXPECT_TRUE(Saw("w", "attention 1"));
  // Names other than the five are not sent.
  EXPECT_TRUE(Saw("w", "unknown 0"));
  EXPECT_EQ(handled_, (std::vector<std::string>{"1 create", "0 other 1"}));

  // The plug-in never took its window away: the unload does, after the
  // stop and before the release.
  UnloadOnWorker(plugin);
  EXPECT_EQ(handled_.back(), "0 destroy on unload");
  const std::vector<std::string> calls = Calls("w");
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"stop", "release"}));
}

// Its destroy takes only the newest window: the unload takes the first.
TEST_F(UpdaterPluginWindowTest, AfterTwoWindowsAndADestroyTheUnloadStillTakesItsWindowsAway) {
  UpdaterPlugin plugin;
  ASSERT_TRUE(LoadWindowPlugin(plugin, "window=1\nsecond_create=1"));
  ASSERT_TRUE(OnWorker([&plugin] { return plugin.Start(); }));
  EXPECT_TRUE(Saw("w", "second window created"));
  EXPECT_TRUE(Saw("w", "window destroyed 1"));
  UnloadOnWorker(plugin);
  EXPECT_EQ(handled_, (std::vector<std::string>{"0 create", "0 create", "0 destroy", "0 destroy on unload"}));
}

TEST_F(UpdaterPluginWindowTest, WithoutAWindowToServeAPluginIsRefusedAtOnce) {
  UpdaterWindowChannel::Instance().Close(this);
  UpdaterPlugin plugin;
  ASSERT_TRUE(LoadWindowPlugin(plugin, "window=1"));
  ASSERT_TRUE(plugin.Start());
  EXPECT_TRUE(Saw("w", "window refused"));
  EXPECT_FALSE(Saw("w", "create_window"));
  plugin.Unload();
  EXPECT_TRUE(handled_.empty());
}

}  // namespace
