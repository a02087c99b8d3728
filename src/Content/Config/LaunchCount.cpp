/*
 * Reads and writes the launch counter as a four-byte registry value, opening the key anew for each
 * call and limiting the count only when reading.
 */
#include "Content/Config/LaunchCount.h"

#include "Platform/Registry/Registry.h"

namespace zm::utils {
namespace {

constexpr wchar_t kLauncherKey[] = L"Software\\Velmora\\sorvo\\Launcher\\";
constexpr wchar_t kLaunchCountValue[] = L"launch_count";
constexpr std::uint32_t kAllAccess = platform::reg::KEY_READ | platform::reg::KEY_WRITE;

}  // namespace

bool ReadLaunchCount(std::int32_t& count) {
  platform::RegistryKey key;
  platform::RegistryValue value;
  // Four bytes as an unsigned number, whatever type the value claims.
  if (!key.Create(kLauncherKey, kAllAccess) || !key.QueryValue(kLaunchCountValue, value) || value.data.size() < 4) {
    return false;
  }
  // The lowest byte comes first: 2C 01 00 00 gives 300. The top byte is widened before the shift
  // so that it cannot reach a sign bit.
  const std::uint32_t stored = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                               (static_cast<std::uint32_t>(value.data[3]) << 24);
  // The cap is applied while the number is still unsigned; cast first, FFFFFFFF would become -1
  // and slip under it.
  count = static_cast<std::int32_t>(stored > kMaxLaunchCount ? kMaxLaunchCount : stored);
  return true;
}

void WriteLaunchCount(std::int32_t count) {
  platform::RegistryKey key;
  if (key.Create(kLauncherKey, kAllAccess)) {
    key.SetValue(kLaunchCountValue, platform::RegistryValue::Dword(static_cast<std::uint32_t>(count)));
  }
}

}  // namespace zm::utils
