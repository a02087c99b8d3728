/*
 * Checks how another running program is found and its window brought forward. Processes are looked
 * up in a fake /proc tree by a part of their path. Windows are entries in a runtime folder, where
 * a process registers them and where an activation is left as a request for the owner to take. The
 * last test covers the main window probe, which is state of the whole process.
 */
#include "Base/Process/ProcessWindows.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/Files/RuntimeFolder.h"
#include "Platform/Errors/WindowsErrors.h"
#include "support/FakeSysTree.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

namespace fs = std::filesystem;

TEST(ProcessWindowsTest, AProcessIsFoundByPartOfItsPathButNeverItself) {
  testing::TempFolder temp;
  testing::FakeSysTree tree(temp.path());
  const auto process = [&](pid_t pid, const std::string& exe) {
    fs::create_directories(tree.proc() / std::to_string(pid));
    // The link target need not exist, because only the text of the link matters here.
    fs::create_symlink(exe, tree.proc() / std::to_string(pid) / "exe");
  };
  // The own process matches the search text as well and has to be skipped, or a launcher looking
  // for another instance would find itself.
  process(::getpid(), "/opt/Sorvo/SorvoLauncher");
  process(4, "/usr/bin/other");
  // Linux adds " (deleted)" to the link when the program file was removed or replaced while
  // running. Such a process must still be found, yet searching for "(deleted)" gives nothing, so
  // the suffix is no part of the compared path.
  process(77, "/opt/Sorvo/SorvoLauncher (deleted)");
  process(901, "/opt/Sorvo/SorvoLauncher");
  fs::create_directories(tree.proc() / "12");  // a kernel thread: no executable
  fs::create_directories(tree.proc() / "sys");

  // Both 77 and 901 match, and the lower pid is the answer. 0 stands for no match.
  EXPECT_EQ(FindProcessByPath(L"sorvolauncher"), 77u);
  EXPECT_EQ(FindProcessByPath(L"SORVO/SORVOLAUNCHER"), 77u);
  EXPECT_EQ(FindProcessByPath(L"(deleted)"), 0u);
  EXPECT_EQ(FindProcessByPath(L"VelmoraGameUpdater"), 0u);
}

class ProcessWindowTest : public ::testing::Test {
 protected:
  // Members are set up in the order of their declaration, so temp_ must stay before runtime_ and
  // runtime_ before variable_.
  ProcessWindowTest() : runtime_(temp_ / "run"), variable_(platform::kRuntimeFolderVariable, runtime_) {
    fs::create_directories(runtime_);
    // Access for the owner alone is needed: with group read added the folder is refused, as a
    // later test shows.
    fs::permissions(runtime_, fs::perms::owner_all);
  }
  testing::TempFolder temp_;
  std::string runtime_;
  testing::ScopedEnvironment variable_;
};

TEST_F(ProcessWindowTest, TheFirstWindowWithChildWindowsIsBroughtForward) {
  std::string splash, main;
  platform::SystemError error;
  // The flag tells whether the window has child windows. The splash window is registered first but
  // has none, so the search must pass over it.
  ASSERT_TRUE(platform::RegisterTopLevelWindow("splash", "Sorvo", false, splash, error));
  ASSERT_TRUE(platform::RegisterTopLevelWindow("ZMLauncherWnd", "Sorvo Launcher", true, main, error));

  std::optional<platform::TopLevelWindow> window;
  EXPECT_EQ(FindProcessWindow(static_cast<std::uint32_t>(::getpid()), window), win32::ERROR_SUCCESS);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->id, main);
  EXPECT_EQ(window->title, "Sorvo Launcher");

  EXPECT_EQ(ActivateProcessWindow(static_cast<std::uint32_t>(::getpid())), 0u);
  // Taking the request uses it up, which is why the second call finds nothing.
  EXPECT_TRUE(platform::TakeActivationRequest(main));
  EXPECT_FALSE(platform::TakeActivationRequest(main));

  platform::UnregisterTopLevelWindow(main);
  // The splash window is still registered, but it doesn't count. The failed search also empties
  // the optional that held the earlier window.
  EXPECT_EQ(FindProcessWindow(static_cast<std::uint32_t>(::getpid()), window), win32::ERROR_NOT_FOUND);
  EXPECT_FALSE(window);
  platform::UnregisterTopLevelWindow(splash);
}

TEST_F(ProcessWindowTest, WindowsOfOtherOrEndedProcessesAreNotTaken) {
  fs::create_directories(runtime_ + "/windows");
  fs::permissions(runtime_ + "/windows", fs::perms::owner_all);
  // An entry left behind by a process that no longer runs.
  testing::WriteBytes(runtime_ + "/windows/999999999-1.window", "pid=999999999\nclass=x\ntitle=x\nchildren=1\n");
  std::optional<platform::TopLevelWindow> window;
  // The pid lies above the largest one Linux hands out, so it can't belong to a live process. The
  // entry has child windows and would be chosen if only the file were looked at.
  EXPECT_EQ(ActivateProcessWindow(999999999u), win32::ERROR_NOT_FOUND);
  EXPECT_EQ(FindProcessWindow(1u, window), win32::ERROR_NOT_FOUND);
}

TEST_F(ProcessWindowTest, AnUnusableRuntimeFolderIsReported) {
  fs::permissions(runtime_, fs::perms::owner_all | fs::perms::group_read);
  // The wrong permissions come back as their own error and not as a missing window.
  EXPECT_EQ(ActivateProcessWindow(static_cast<std::uint32_t>(::getpid())), win32::ERROR_ACCESS_DENIED);
}

TEST(MainWindowTest, ThereIsNoMainWindowUntilTheProbeSaysSo) {
  EXPECT_TRUE(HasNoMainWindow());
  SetMainWindowProbe([] { return false; });
  EXPECT_TRUE(HasNoMainWindow());
  SetMainWindowProbe([] { return true; });
  EXPECT_FALSE(HasNoMainWindow());
  // Clears the probe so that it doesn't leak into tests that run later.
  SetMainWindowProbe(nullptr);
}

}  // namespace
}  // namespace zm::utils
