/*
 * Finds the free bytes of a path's volume, from the system or from a query set in its place, and
 * words the disk-full message.
 */
#include "Update/Actions/Foundation/FreeSpace.h"

#include <sys/statvfs.h>

#include <mutex>

#include "Base/Files/NativePath.h"
#include "Content/ContentTexts.h"

using zm::String;

namespace {

// Blocks times block size: 1000 blocks of 4096 bytes give 4096000. A failed call gives none, not
// 0, so that unknown differs from full.
std::optional<std::uint64_t> SystemFreeSpace(const String& path) {
  struct statvfs status {};
  if (::statvfs(zm::utils::ToNativePath(path).c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

std::mutex g_freeSpaceLock;
FreeSpaceQuery g_freeSpace;

}  // namespace

std::optional<std::uint64_t> QueryFreeSpace(const String& path) {
  FreeSpaceQuery query;
  {
    std::lock_guard<std::mutex> guard(g_freeSpaceLock);
    // Copied under the lock and called after it is released, so a query may itself call
    // SetFreeSpaceQueryForTesting without a deadlock.
    query = g_freeSpace;
  }
  return query ? query(path) : SystemFreeSpace(path);
}

void SetFreeSpaceQueryForTesting(FreeSpaceQuery query) {
  std::lock_guard<std::mutex> guard(g_freeSpaceLock);
  g_freeSpace = std::move(query);
}

String FormatDiskFullText(const String& drive, std::uint64_t needed) {
  constexpr std::uint64_t kGiB = 1073741824;
  constexpr std::uint64_t kMiB = 1048576;
  const wchar_t* unitKey = L"APP_ERROR_DISK_FULL2_KB";
  // The page shows the single-precision value.
  float quotient = static_cast<float>(needed / 1024.0);
  // The limits are inclusive: 1073741824 bytes read as 1 GB, 1572864 as 1.5 MB and 512 as 0.5 KB.
  if (needed >= kGiB) {
    unitKey = L"APP_ERROR_DISK_FULL2_GB";
    quotient = static_cast<float>(needed / 1073741824.0);
  } else if (needed >= kMiB) {
    unitKey = L"APP_ERROR_DISK_FULL2_MB";
    quotient = static_cast<float>(needed / 1048576.0);
  }
  // The joined texts become the next format string, so together they must take the drive first and
  // the number second.
  const String format = String::Format(L"%s<BR>%s", zm::utils::GetConfiguredText(L"APP_ERROR_DISK_FULL1"),
                                       zm::utils::GetConfiguredText(unitKey));
  return String::Format(format.c_str(), drive, static_cast<double>(quotient));
}
