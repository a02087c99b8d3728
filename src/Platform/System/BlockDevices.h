#pragma once
// The block devices under a folder and what the kernel tells about their
// disks, read from /sys (and the mount table in /proc for file systems that
// carry no device number of their own, such as btrfs subvolumes).

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Errors/SystemError.h"

namespace zm::platform {

struct DeviceNumber {
  unsigned major = 0;
  unsigned minor = 0;

  // The kernel's own packing: 12 bits of major above 20 bits of minor.
  std::uint32_t Packed() const { return (major << 20) | (minor & 0xFFFFFu); }
  static DeviceNumber FromPacked(std::uint32_t packed) { return {packed >> 20, packed & 0xFFFFFu}; }
  // "<major>:<minor>", as /sys writes it.
  std::string Text() const;
  static bool Parse(const std::string& text, DeviceNumber& device);

  bool operator==(const DeviceNumber& other) const { return major == other.major && minor == other.minor; }
};

// The block device whose file system holds the folder; ERROR_INVALID_DRIVE
// when the folder lies on none (network, memory and overlay file systems).
bool GetFolderBlockDevice(const std::string& folder, DeviceNumber& device, SystemError& error);

// The device's folder in /sys, links resolved; false when it has none.
bool OpenBlockDevice(DeviceNumber device, std::string& sysPath, SystemError& error);

// The whole disks under a block device: itself for a disk, its disk for a
// partition, the disks below a device-mapper or md device. Empty for a
// mapped device without anything below it.
bool GetUnderlyingDisks(DeviceNumber device, std::vector<DeviceNumber>& disks, SystemError& error);

// An unsigned number from the disk's queue folder ("rotational",
// "discard_max_bytes").
bool ReadQueueAttribute(DeviceNumber disk, const char* name, std::uint64_t& value, SystemError& error);

struct DiskEntry {
  std::string name;
  DeviceNumber device;
};

// Every disk the kernel lists in /sys/block, by name.
std::vector<DiskEntry> ListDisks();

}  // namespace zm::platform
