#pragma once
// A fake /sys and /proc below a folder, made the platform's roots while it
// lives: disks, partitions and mapped devices with their queue attributes,
// and the link that puts a real folder's file system on one of them.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Files/SystemRoots.h"

namespace zm::testing {

class FakeSysTree {
 public:
  explicit FakeSysTree(const std::filesystem::path& root) : sys_(root / "sys"), proc_(root / "proc") {
    for (const char* folder : {"block", "dev/block", "class/block", "devices"}) {
      std::filesystem::create_directories(sys_ / folder);
    }
    std::filesystem::create_directories(proc_ / "self");
    platform::SetSystemRootsForTesting(sys_.string(), proc_.string());
  }
  ~FakeSysTree() { platform::SetSystemRootsForTesting("", ""); }
  FakeSysTree(const FakeSysTree&) = delete;
  FakeSysTree& operator=(const FakeSysTree&) = delete;

  // A whole disk; unlisted, it has no entry in /sys/block.
  void AddDisk(const std::string& name, const std::string& dev, std::optional<int> rotational,
               std::optional<std::uint64_t> discardBytes, bool listed = true) {
    const std::filesystem::path folder = sys_ / "devices" / name;
    MakeDevice(name, folder, dev);
    std::filesystem::create_directories(folder / "slaves");
    std::filesystem::create_directories(folder / "queue");
    if (rotational) Write(folder / "queue/rotational", std::to_string(*rotational) + "\n");
    if (discardBytes) Write(folder / "queue/discard_max_bytes", std::to_string(*discardBytes) + "\n");
    if (listed) std::filesystem::create_directory_symlink(folder, sys_ / "block" / name);
  }

  void AddPartition(const std::string& disk, const std::string& name, const std::string& dev) {
    const std::filesystem::path folder = folders_.at(disk) / name;
    MakeDevice(name, folder, dev);
    Write(folder / "partition", "1\n");
  }

  // A device-mapper device over the named devices.
  void AddMapped(const std::string& name, const std::string& dev, const std::vector<std::string>& below) {
    const std::filesystem::path folder = sys_ / "devices/virtual/block" / name;
    MakeDevice(name, folder, dev);
    std::filesystem::create_directories(folder / "dm");
    std::filesystem::create_directories(folder / "slaves");
    for (const std::string& device : below) {
      std::filesystem::create_directory_symlink(folders_.at(device), folder / "slaves" / device);
    }
    std::filesystem::create_directory_symlink(folder, sys_ / "block" / name);
  }

  // The folder's file system now lies on the named device.
  void PlaceFolderOn(const std::string& folder, const std::string& device) {
    std::filesystem::create_directory_symlink(folders_.at(device), sys_ / "dev/block" / DeviceOf(folder));
  }

  void WriteMountInfo(const std::string& text) { Write(proc_ / "self/mountinfo", text); }

  // "<major>:<minor>" of the file system that holds the folder.
  static std::string DeviceOf(const std::string& folder) {
    struct stat info {};
    ::stat(folder.c_str(), &info);
    return std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
  }

  const std::filesystem::path& sys() const { return sys_; }
  const std::filesystem::path& proc() const { return proc_; }

 private:
  static void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  void MakeDevice(const std::string& name, const std::filesystem::path& folder, const std::string& dev) {
    std::filesystem::create_directories(folder);
    Write(folder / "dev", dev + "\n");
    std::filesystem::create_directory_symlink(folder, sys_ / "dev/block" / dev);
    std::filesystem::create_directory_symlink(folder, sys_ / "class/block" / name);
    folders_[name] = folder;
  }

  std::filesystem::path sys_;
  std::filesystem::path proc_;
  std::map<std::string, std::filesystem::path> folders_;
};

}  // namespace zm::testing
