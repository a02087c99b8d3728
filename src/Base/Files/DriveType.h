#pragma once
// Whether the game lies on a solid-state drive, which decides how many
// threads unpack patch archives. Every method may fail with a reason text;
// the detection then falls back to the next method and finally to "HDD".
//
// A disk is numbered by its packed device number (platform::DeviceNumber),
// the number the management service's MSFT_PhysicalDisk.DeviceId carries.

#include <cstdint>
#include <functional>
#include <optional>

#include "Base/Text/String.h"
#include "Platform/System/BlockDevices.h"

namespace zm::utils {

// The disk under the installation folder (WORKING_DIR).
std::optional<std::uint32_t> GetDriveNumber(String& reason);

// The disk's device when it can be opened ("Unable to open handle to drive").
std::optional<platform::DeviceNumber> OpenDriveHandle(std::uint32_t driveNumber, String& reason);

// The disk does not rotate (no seek penalty).
std::optional<bool> DetectSsdBySeekPenalty(String& reason);
// The disk takes discards (TRIM).
std::optional<bool> DetectSsdByTrim(String& reason);
// The management service's media type of the disk is 4 (SSD).
std::optional<bool> DetectSsdByWmi(String& reason);
// Seek penalty, else TRIM.
std::optional<bool> DetectSsdByDiskProperties(String& reason);

// The reason is set only when every method failed and the answer is the
// fallback false.
bool IsUserDriveSsd(String& reason);

// The two thread counts of the configuration, each read under its lock.
struct MaxConcurrencySettings {
  std::function<std::int32_t()> ssd;
  std::function<std::int32_t()> hdd;
};

// Installed by the configuration at start; until then both counts are the
// configuration's default.
void SetMaxConcurrencySettings(MaxConcurrencySettings settings);

// The thread count for the drive of the installation: the SSD or HDD
// setting (no detection when they are equal), at most the processor count,
// at least 1. Logs the drive type or the reason of the fallback.
std::uint32_t GetMaxConcurrencyForDrive();
std::uint32_t GetMaxConcurrencyForDrive(const MaxConcurrencySettings& settings);

}  // namespace zm::utils
