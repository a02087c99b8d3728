/*
 * Checks the pure rules for setting values: zoom steps, window size against the monitors, preload
 * and the speed limit.
 */
#include "Base/System/SettingValues.h"

#include <gtest/gtest.h>

namespace zm::utils {
namespace {

TEST(SettingValuesTest, Scaling) {
  EXPECT_EQ(NormalizeScalingIndex(0), 1u);
  EXPECT_EQ(NormalizeScalingIndex(4), 4u);
  // Clamping keeps 0 as a step of its own, while normalizing turns it into 1. Steps outside 0 to 5
  // become 1.
  EXPECT_EQ(ClampScalingIndex(0), 0);
  EXPECT_EQ(ClampScalingIndex(6), 1);
  EXPECT_EQ(ClampScalingIndex(-1), 1);
  EXPECT_EQ(ScaleValue(800, 3), 1200);
  // 801 at 125 percent is 1001.25, and the fraction is dropped. An unknown step such as 9 scales
  // by 100 percent.
  EXPECT_EQ(ScaleValue(801, 2), 1001);
  EXPECT_EQ(ScaleValue(800, 9), 800);
  const int percents[] = {100, 100, 125, 150, 175, 200};
  for (int step = 0; step <= 5; ++step) EXPECT_EQ(GetScalingPercent(step), percents[step]);
}

TEST(SettingValuesTest, TheLargestMonitorDecides) {
  // A rectangle is left, top, right, bottom, so the second monitor is 2560 by 1440. At 200
  // percent, 1000 by 600 needs 2000 by 1200, which only that one can hold.
  const std::vector<MonitorRect> two = {{0, 0, 1920, 1080}, {1920, 0, 4480, 1440}};
  EXPECT_TRUE(WindowFitsScreen(1000, 600, 5, two));
  EXPECT_FALSE(WindowFitsScreen(1400, 800, 5, two));
  const std::vector<MonitorRect> one = {{0, 0, 1920, 1080}};
  EXPECT_TRUE(WindowFitsScreen(1400, 800, 2, one));
  EXPECT_FALSE(WindowFitsScreen(1400, 800, 4, one));
  EXPECT_FALSE(WindowFitsScreen(1, 1, 1, {}));
}

TEST(SettingValuesTest, PreloadAndSpeedLimit) {
  EXPECT_FALSE(IsPreloadEnabled(0));
  EXPECT_FALSE(IsPreloadEnabled(1));
  EXPECT_TRUE(IsPreloadEnabled(2));
  const struct {
    std::uint32_t value;
    // 0 is valid apart from the range, which runs from 1024 to 1023998976 (999999 times 1024),
    // both ends included.
    bool valid;
  } cases[] = {{0, true}, {1, false}, {1023, false}, {1024, true}, {1023998976u, true}, {1023998977u, false}};
  for (const auto& c : cases) EXPECT_EQ(IsValidSpeedLimit(c.value), c.valid) << c.value;
}

}  // namespace
}  // namespace zm::utils
