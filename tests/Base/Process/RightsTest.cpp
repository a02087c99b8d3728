/*
 * Checks that an administrator is a process whose effective user id is 0, and that setting
 * kNotAdministratorVariable denies it even to root.
 */
#include "Base/Process/Rights.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/ScopedEnvironment.h"

namespace zm::utils {
namespace {

using testing::ScopedEnvironment;

TEST(RightsTest, TheAdministratorIsTheSuperuserUnlessATestSaysOtherwise) {
  EXPECT_EQ(IsUserAdmin(), ::geteuid() == 0);
  ScopedEnvironment notAdmin(kNotAdministratorVariable, "1");
  EXPECT_FALSE(IsUserAdmin());
}

}  // namespace
}  // namespace zm::utils
