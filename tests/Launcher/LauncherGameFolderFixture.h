#pragma once
// The launcher program in a game folder of the test's own, with the 7-Zip
// library and its window views beside it, the page-script trace and a configuration folder of
// its own: what every test of the whole program starts from, with or
// without a display.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Base/Text/String.h"
#include "Base/Xml/LocalizedResources.h"
#include "Launcher/Page/LauncherViews.h"
#include "Launcher/Page/PageScriptTrace.h"
#include "support/LocalizedTexts.h"
#include "support/Processes/ProgramViews.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::testing {

class LauncherGameFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadBuiltInTexts();
    std::filesystem::create_directories(game_);
    std::filesystem::copy_file(LAUNCHER_PROGRAM, program_);
    ::chmod(program_.c_str(), 0755);
    // The 7-Zip library ships beside the launcher.
    std::filesystem::create_symlink(SEVENZIP_LIBRARY, game_ / "7z.so");
    LinkViewsBeside(LAUNCHER_PROGRAM, program_, kLauncherViewsModule);
  }

  static std::string English(const wchar_t* key) {
    return String(utils::LocalizedResources::Instance().GetString(key, L"en", L"en")).ToUtf8();
  }
  std::string Trace() const { return ReadBytes(trace_.string()); }

  TempFolder folder_;
  std::filesystem::path game_ = folder_ / "game";
  std::filesystem::path program_ = game_ / "SorvoLauncher";
  std::filesystem::path trace_ = folder_ / "page.trace";
  ScopedEnvironment pageTrace_{utils::kPageTraceVariable, trace_.string()};
  ScopedEnvironment config_{"XDG_CONFIG_HOME", (folder_ / "config").string()};
};

}  // namespace zm::testing
