// The engine's switch that the launcher adds for its page host is in the
// environment while the host is made and gone after, so the game and every
// other program the launcher starts get the user's environment.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "Launcher/Page/LauncherViews.h"

namespace {

constexpr char kSwitch[] = "WEBKIT_DISABLE_DMABUF_RENDERER";

std::optional<std::string> Switch() {
  const char* value = std::getenv(kSwitch);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> seenByHost;

std::unique_ptr<IPageHost> RecordingHost() {
  seenByHost = Switch();
  return nullptr;
}

// The exit code names the first expectation that failed.
[[noreturn]] void MakeTwoHosts(bool userSetsSwitch) {
  const LauncherViews views{&RecordingHost};
  if (userSetsSwitch) ::setenv(kSwitch, "0", 1);
  CreateViewsPageHost(views);
  if (seenByHost != std::optional<std::string>(userSetsSwitch ? "0" : "1")) std::_Exit(1);
  if (Switch() != (userSetsSwitch ? std::optional<std::string>("0") : std::nullopt)) std::_Exit(2);
  // The engine read its switches with the first host: a second adds none.
  ::unsetenv(kSwitch);
  CreateViewsPageHost(views);
  if (seenByHost || Switch()) std::_Exit(3);
  std::_Exit(0);
}

// Each case in a process of its own: the switch is added once per process.
TEST(LauncherViewsTest, TheSwitchIsInTheEnvironmentOnlyWhileTheFirstHostIsMade) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::unsetenv(kSwitch);
  EXPECT_EXIT(MakeTwoHosts(false), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(MakeTwoHosts(true), ::testing::ExitedWithCode(0), "");
}

}  // namespace
