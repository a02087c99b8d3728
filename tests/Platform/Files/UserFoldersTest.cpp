/*
 * Checks where the per-user configuration and state folders are placed, depending on the XDG
 * variables and HOME.
 */
#include "Platform/Files/UserFolders.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ScopedEnvironment.h"

namespace zm::platform {
namespace {

// A relative or empty variable is ignored, as the base-directory rules say.
TEST(UserFoldersTest, TheVariableWhenAbsoluteElseBelowHome) {
  // A fixed HOME makes the fallback paths predictable on any machine.
  const testing::ScopedEnvironment home("HOME", "/home/player");
  struct Case {
    const char* value;
    const char* config;
    const char* state;
  };
  for (const Case& c : {Case{"/x/y", "/x/y", "/x/y"}, Case{"relative", "/home/player/.config", "/home/player/.local/state"},
                        Case{"", "/home/player/.config", "/home/player/.local/state"}}) {
    SCOPED_TRACE(c.value);
    // Both variables get the same value, so an absolute one gives equal folders, while the
    // fallbacks differ: .config for one and .local/state for the other.
    const testing::ScopedEnvironment config("XDG_CONFIG_HOME", c.value);
    const testing::ScopedEnvironment state("XDG_STATE_HOME", c.value);
    std::string found;
    ASSERT_TRUE(UserConfigFolder(found));
    EXPECT_EQ(found, c.config);
    ASSERT_TRUE(UserStateFolder(found));
    EXPECT_EQ(found, c.state);
  }
}

}  // namespace
}  // namespace zm::platform
