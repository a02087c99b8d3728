#pragma once
// How far the resident memory of this process rose during a stretch of a
// test: the kernel's high-water mark (VmHWM) is reset to the current size at
// the start, so earlier tests of the same program do not count.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace zm::testing {

// A field of /proc/self/status in bytes; 0 when absent.
inline std::uint64_t ProcessStatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
    std::istringstream value(line.substr(field.size() + 1));
    std::uint64_t kilobytes = 0;
    value >> kilobytes;
    return kilobytes * 1024;
  }
  return 0;
}

class PeakMemoryGrowth {
 public:
  PeakMemoryGrowth() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    reset_ = static_cast<bool>(clear);
    start_ = ProcessStatusBytes("VmRSS");
  }

  // False when the kernel refused the reset: the growth then means nothing.
  bool IsReset() const { return reset_; }
  // The peak since the start, less the size at the start.
  std::uint64_t Bytes() const {
    const std::uint64_t peak = ProcessStatusBytes("VmHWM");
    return peak > start_ ? peak - start_ : 0;
  }

 private:
  bool reset_ = false;
  std::uint64_t start_ = 0;
};

}  // namespace zm::testing
