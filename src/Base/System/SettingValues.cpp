/*
 * Turns a scaling step into a factor, a percent or a scaled length, and checks the preload and
 * speed-limit values. ScaleValue and GetScalingPercent both go through GetScalingFactor, so a step
 * out of range scales by 1.0 in each of them, and WindowFitsScreen measures with ScaleValue.
 */
#include "Base/System/SettingValues.h"

#include <cmath>

namespace zm::utils {
namespace {

// Indexed by the step itself; the range checks below hard-code 5 as the last index and must change
// with this table.
constexpr double kFactors[] = {1.0, 1.0, 1.25, 1.5, 1.75, 2.0};
constexpr std::uint32_t kMaxSpeedLimit = 999999u * 1024u;

}  // namespace

std::uint32_t NormalizeScalingIndex(std::uint32_t step) { return step == 0 ? 1 : step; }

std::int32_t ClampScalingIndex(std::int32_t step) { return step < 0 || step > 5 ? 1 : step; }

double GetScalingFactor(std::int32_t step) { return step < 0 || step > 5 ? kFactors[1] : kFactors[step]; }

std::int32_t ScaleValue(std::int32_t value, std::int32_t step) {
  // Floor goes towards minus infinity: 333 at step 2 is 416.25 and gives 416, while -333 gives
  // -417.
  return static_cast<std::int32_t>(std::floor(value * GetScalingFactor(step)));
}

// The factors are exact in binary, so the cast cuts nothing off: 1.25 gives 125.
std::int32_t GetScalingPercent(std::int32_t step) { return static_cast<std::int32_t>(GetScalingFactor(step) * 100); }

bool WindowFitsScreen(std::int32_t width, std::int32_t height, std::int32_t step,
                      const std::vector<MonitorRect>& monitors) {
  std::int64_t pickWidth = 0;
  std::int64_t pickHeight = 0;
  for (const MonitorRect& monitor : monitors) {
    // Widened before subtracting, so extreme coordinates cannot overflow 32 bits.
    const std::int64_t w = static_cast<std::int64_t>(monitor.right) - monitor.left;
    const std::int64_t h = static_cast<std::int64_t>(monitor.bottom) - monitor.top;
    // With no monitors the pick stays 0 by 0, and no window of positive scaled size fits.
    if (w * h > pickWidth * pickHeight) {
      pickWidth = w;
      pickHeight = h;
    }
  }
  return ScaleValue(width, step) <= pickWidth && ScaleValue(height, step) <= pickHeight;
}

bool IsPreloadEnabled(std::int32_t state) { return state == 2; }

bool IsValidSpeedLimit(std::uint32_t bytesPerSecond) {
  return bytesPerSecond == 0 || (bytesPerSecond >= 1024 && bytesPerSecond <= kMaxSpeedLimit);
}

}  // namespace zm::utils
