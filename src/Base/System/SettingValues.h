#pragma once
// The meaning of three settings: the window-scaling step, the preload state
// and the download speed limit.

#include <cstdint>
#include <vector>

namespace zm::utils {

// 0 counts as step 1.
std::uint32_t NormalizeScalingIndex(std::uint32_t step);
// Outside 0..5 gives 1; 0 stays 0.
std::int32_t ClampScalingIndex(std::int32_t step);
// 1.0, 1.25, 1.5, 1.75, 2.0; a step outside 0..5 gives 1.0.
double GetScalingFactor(std::int32_t step);
// Rounded down.
std::int32_t ScaleValue(std::int32_t value, std::int32_t step);
std::int32_t GetScalingPercent(std::int32_t step);

struct MonitorRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// The scaled window fits the largest of the monitors (the first of equal areas).
bool WindowFitsScreen(std::int32_t width, std::int32_t height, std::int32_t step,
                      const std::vector<MonitorRect>& monitors);

// Preload state 2 is "enabled"; 0 (not set) and 1 are not.
bool IsPreloadEnabled(std::int32_t state);

// 0 (no limit) or 1024 up to 999999 * 1024 bytes per second.
bool IsValidSpeedLimit(std::uint32_t bytesPerSecond);

}  // namespace zm::utils
