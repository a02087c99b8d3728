/*
 * Turns a folder into the numbers of the whole disks beneath it and reads facts about those disks.
 * GetFolderBlockDevice gets a device number from stat, or else from the mount table;
 * GetUnderlyingDisks resolves such a number to its /sys folder and follows the slaves links down
 * to the disks. Callers carry device numbers from one call to the next, and each call builds its
 * paths from them afresh, so no state is kept here.
 */
#include "Platform/System/BlockDevices.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/Errors/WindowsErrors.h"
#include "Platform/Files/SystemRoots.h"

namespace zm::platform {
namespace {

namespace fs = std::filesystem;

// Mapped devices rarely stack deeper; the bound guards against link loops.
constexpr int kMaxStackDepth = 8;

// The first line of a small /sys or /proc file.
bool ReadText(const std::string& path, std::string& text, SystemError& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = SystemError::FromErrno(errno);
    return false;
  }
  char buffer[256];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  // Saved before close, which may overwrite errno.
  const int readError = errno;
  ::close(fd);
  if (got < 0) {
    error = SystemError::FromErrno(readError);
    return false;
  }
  // An empty file succeeds with empty text; the number parsers then refuse it as invalid data.
  text.assign(buffer, static_cast<std::size_t>(got));
  text.erase(std::min(text.find('\n'), text.size()));
  return true;
}

bool ReadDeviceFile(const std::string& folder, DeviceNumber& device, SystemError& error) {
  std::string text;
  if (!ReadText(folder + "/dev", text, error)) return false;
  if (DeviceNumber::Parse(text, device)) return true;
  error = SystemError::FromCode(win32::ERROR_INVALID_DATA);
  return false;
}

bool RealPath(const std::string& path, std::string& resolved, SystemError& error) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) {
    error = SystemError::FromErrno(errno);
    return false;
  }
  resolved = buffer;
  return true;
}

std::string DeviceLink(DeviceNumber device) { return SysRoot() + "/dev/block/" + device.Text(); }

bool Exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// The device behind the mount that carries the number: its source names a
// device node whose name /sys/class/block knows.
bool DeviceFromMountTable(DeviceNumber number, DeviceNumber& device) {
  std::ifstream in(ProcRoot() + "/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    fields >> id >> parent >> numbers;
    // In "36 35 0:45 /sub /home rw shared:1 - btrfs /dev/sda2 rw" the third field, 0:45, is the
    // number stat reported for the folder.
    if (numbers != number.Text()) continue;
    // The number of optional fields before the separator varies, so type and source can only be
    // located from " - " onwards.
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source;
    tail >> type >> source;
    // Sources such as "tmpfs" or "host:/share" name no device node.
    if (source.empty() || source.front() != '/') continue;
    std::string node = source;
    SystemError ignored;
    // Turns a link such as /dev/mapper/home into the dm node it points to, the name /sys uses. On
    // failure node keeps the source as written, since RealPath assigns only on success.
    RealPath(source, node, ignored);
    const std::string name = fs::path(node).filename().string();
    if (ReadDeviceFile(SysRoot() + "/class/block/" + name, device, ignored)) return true;
  }
  return false;
}

bool CollectDisks(const std::string& folder, int depth, std::vector<DeviceNumber>& disks, SystemError& error) {
  // The first folder has depth 0, so depth 8 is still read and depth 9 fails.
  if (depth > kMaxStackDepth) {
    error = SystemError::FromCode(win32::ERROR_CANT_RESOLVE_FILENAME);
    return false;
  }
  std::vector<std::string> below;
  std::error_code failed;
  // A missing slaves folder sets failed and ends the loop at once, which counts the same as an
  // empty one: nothing lies below.
  for (fs::directory_iterator it(folder + "/slaves", failed), end; !failed && it != end; it.increment(failed)) {
    below.push_back(it->path().string());
  }
  // Directory order is arbitrary; sorting makes the order of the resulting disks repeatable.
  std::sort(below.begin(), below.end());
  if (!below.empty()) {
    for (const std::string& link : below) {
      std::string resolved;
      if (!RealPath(link, resolved, error) || !CollectDisks(resolved, depth + 1, disks, error)) return false;
    }
    return true;
  }
  std::string disk = folder;
  if (Exists(folder + "/partition")) {
    // A partition's folder lies inside its disk's folder, as in .../sda/sda1, so the parent is the
    // disk. This needs a resolved path: the parent of /sys/dev/block/8:1 would be no disk.
    disk = fs::path(folder).parent_path().string();
  } else if (Exists(folder + "/dm") || Exists(folder + "/md")) {
    return true;  // a mapped device with nothing below it
  }
  DeviceNumber number;
  if (!ReadDeviceFile(disk, number, error)) return false;
  // Two partitions of one disk may sit under the same array; the disk is still listed once.
  if (std::find(disks.begin(), disks.end(), number) == disks.end()) disks.push_back(number);
  return true;
}

}  // namespace

std::string DeviceNumber::Text() const { return std::to_string(major) + ":" + std::to_string(minor); }

bool DeviceNumber::Parse(const std::string& text, DeviceNumber& device) {
  unsigned major = 0, minor = 0;
  char end = 0;
  // The trailing %c catches leftovers: "8:1" fills two fields and passes, "8:1x" fills three and
  // is refused. device is written only on success.
  if (std::sscanf(text.c_str(), "%u:%u%c", &major, &minor, &end) != 2) return false;
  device = {major, minor};
  return true;
}

bool GetFolderBlockDevice(const std::string& folder, DeviceNumber& device, SystemError& error) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    error = SystemError::FromErrno(errno);
    return false;
  }
  const DeviceNumber number{::major(info.st_dev), ::minor(info.st_dev)};
  // A number without a link here, as btrfs reports, belongs to no block device and must be traced
  // through the mount table.
  if (Exists(DeviceLink(number))) {
    device = number;
    return true;
  }
  if (DeviceFromMountTable(number, device)) return true;
  error = SystemError::FromCode(win32::ERROR_INVALID_DRIVE);
  return false;
}

bool OpenBlockDevice(DeviceNumber device, std::string& sysPath, SystemError& error) {
  return RealPath(DeviceLink(device), sysPath, error);
}

bool GetUnderlyingDisks(DeviceNumber device, std::vector<DeviceNumber>& disks, SystemError& error) {
  // Cleared first, so old entries never mix with new ones; after a failure the list may hold the
  // disks found up to then.
  disks.clear();
  std::string folder;
  return OpenBlockDevice(device, folder, error) && CollectDisks(folder, 0, disks, error);
}

bool ReadQueueAttribute(DeviceNumber disk, const char* name, std::uint64_t& value, SystemError& error) {
  std::string text;
  // Needs the number of a whole disk, as from GetUnderlyingDisks, because a partition's folder has
  // no queue below it.
  if (!ReadText(DeviceLink(disk) + "/queue/" + name, text, error)) return false;
  unsigned long long number = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%llu%c", &number, &end) != 1) {
    error = SystemError::FromCode(win32::ERROR_INVALID_DATA);
    return false;
  }
  value = number;
  return true;
}

std::vector<DiskEntry> ListDisks() {
  std::vector<DiskEntry> disks;
  std::error_code failed;
  for (fs::directory_iterator it(SysRoot() + "/block", failed), end; !failed && it != end; it.increment(failed)) {
    DiskEntry entry{it->path().filename().string(), {}};
    SystemError ignored;
    // An entry whose number cannot be read is left out, and the rest are still listed.
    if (ReadDeviceFile(it->path().string(), entry.device, ignored)) disks.push_back(entry);
  }
  std::sort(disks.begin(), disks.end(), [](const DiskEntry& a, const DiskEntry& b) { return a.name < b.name; });
  return disks;
}

}  // namespace zm::platform
