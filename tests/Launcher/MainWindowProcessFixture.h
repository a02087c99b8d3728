#pragma once
// The launcher program with its main window on the headless page host, in
// a game folder of the test's own (LauncherGameFolderFixture.h): the test
// drives it as its page would (lines appended to the page-input file) and
// watches it through the page-script trace, its log, its configuration file
// and its exit word.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Base/Text/String.h"
#include "Launcher/LauncherGameFolderFixture.h"
#include "Launcher/Page/PageScriptTrace.h"
#include "support/LocalizedTexts.h"
#include "support/ScopedEnvironment.h"

namespace zm::testing {

class MainWindowProcessTest : public LauncherGameFolderTest {
 protected:
  void SetUp() override {
    LauncherGameFolderTest::SetUp();
    WriteBytes(input_.string(), "");
  }

  // What the page does next.
  void Page(const std::string& line) const { std::ofstream(input_, std::ios::app) << line << "\n"; }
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

  std::filesystem::path input_ = folder_ / "page.input";
  ScopedEnvironment headless_{"VELMORA_PAGE_HOST", "headless"};
  ScopedEnvironment pageInput_{"VELMORA_PAGE_INPUT", input_.string()};
  ScopedEnvironment noDisplay_{"DISPLAY", ""};
  ScopedEnvironment noWayland_{"WAYLAND_DISPLAY", ""};
};

}  // namespace zm::testing
