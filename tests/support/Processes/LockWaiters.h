#pragma once
// Whether a thread or process waits for the flock of a file, as the kernel
// lists it in /proc/locks: the handshake of a test that must know a waiter
// is blocked before it lets the holder go.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace zm::testing {

inline bool SomeoneWaitsForLock(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  // "<n>: -> FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"
  char device[64];
  std::snprintf(device, sizeof device, " %02x:%02x:%llu ", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find(" -> FLOCK ") != std::string::npos && (line + " ").find(device) != std::string::npos) return true;
  }
  return false;
}

}  // namespace zm::testing
