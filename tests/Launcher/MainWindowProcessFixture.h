#pragma once
// The launcher program with its main window on the headless page host, in
// a game folder of the test's own: the test drives it as its page would
// (lines appended to the page-input file) and watches it through the
// page-script trace, its log, its configuration file and its exit word.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Base/Text/String.h"
#include "Base/Xml/LocalizedResources.h"
#include "Launcher/Page/PageScriptTrace.h"
#include "support/LocalizedTexts.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::testing {

class MainWindowProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadBuiltInTexts();
    std::filesystem::create_directories(game_);
    std::filesystem::copy_file(LAUNCHER_PROGRAM, program_);
    ::chmod(program_.c_str(), 0755);
    // The 7-Zip library ships beside the launcher.
    std::filesystem::create_symlink(SEVENZIP_LIBRARY, game_ / "7z.so");
    WriteBytes(input_.string(), "");
  }

  static std::string English(const wchar_t* key) {
    return String(utils::LocalizedResources::Instance().GetString(key, L"en", L"en")).ToUtf8();
  }

  // What the page does next.
  void Page(const std::string& line) const { std::ofstream(input_, std::ios::app) << line << "\n"; }
  std::string Trace() const { return ReadBytes(trace_.string()); }
  std::wstring Log() const {
    const std::string bytes = ReadBytes((game_ / "SorvoLauncher.log").string());
    return FromUtf16Le(bytes.size() > 2 ? bytes.substr(2) : std::string());
  }
  std::string Configuration() const { return ReadBytes((game_ / "SorvoLauncher.cfg").string()); }

  // Waits (within a bound) until the test holds.
  static bool WaitFor(const std::function<bool()>& test) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!test()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  bool TraceHas(const std::string& part) const {
    return WaitFor([&] { return Trace().find(part) != std::string::npos; });
  }

  // The trace line of a call into the page.
  static std::string Call(const char* function, const std::vector<std::string>& arguments) {
    std::vector<String> texts;
    for (const std::string& argument : arguments) texts.emplace_back(argument.c_str());
    return utils::FormatPageCall(String(function), texts);
  }

  TempFolder folder_;
  std::filesystem::path game_ = folder_ / "game";
  std::filesystem::path program_ = game_ / "SorvoLauncher";
  std::filesystem::path input_ = folder_ / "page.input";
  std::filesystem::path trace_ = folder_ / "page.trace";
  ScopedEnvironment headless_{"VELMORA_PAGE_HOST", "headless"};
  ScopedEnvironment pageInput_{"VELMORA_PAGE_INPUT", input_.string()};
  ScopedEnvironment pageTrace_{utils::kPageTraceVariable, trace_.string()};
  ScopedEnvironment noDisplay_{"DISPLAY", ""};
  ScopedEnvironment noWayland_{"WAYLAND_DISPLAY", ""};
  ScopedEnvironment config_{"XDG_CONFIG_HOME", (folder_ / "config").string()};
};

}  // namespace zm::testing
