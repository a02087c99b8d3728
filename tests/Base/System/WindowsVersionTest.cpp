/*
 * Checks the fixed answers of the version queries: every Windows test passes, and browser version
 * 11 comes with optical zoom.
 */
#include "Base/System/WindowsVersion.h"

#include <gtest/gtest.h>

namespace zm::utils {
namespace {

TEST(WindowsVersionTest, ThePlatformAnswersAsACurrentSystemWithAZoomingBrowser) {
  EXPECT_TRUE(IsWindowsNt5OrLater());
  EXPECT_TRUE(IsWindowsVistaOrLater());
  EXPECT_TRUE(IsWindows7OrLater());
  EXPECT_TRUE(IsWindows8OrLater());
  EXPECT_EQ(GetInternetExplorerMajorVersion(), 11);
  EXPECT_TRUE(IsOpticalZoomSupported());
}

}  // namespace
}  // namespace zm::utils
