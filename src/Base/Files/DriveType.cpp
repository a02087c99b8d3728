/*
 * Finds the disk under the working folder, judges whether it is solid-state and turns that into a
 * thread count. GetMaxConcurrencyForDrive asks IsUserDriveSsd only when the two configured counts
 * differ, and that tries the detection methods in turn, each starting from GetDriveNumber. A
 * failed step returns an empty optional and leaves its text in reason. The settings are the shared
 * state here, kept behind a mutex.
 */
#include "Base/Files/DriveType.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "Base/Errors/ErrorText.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Base/Files/NativePath.h"
#include "Base/System/WindowsVersion.h"
#include "Base/System/WmiQuery.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {
namespace {

using platform::DeviceNumber;
using platform::SystemError;

constexpr std::int32_t kDefaultMaxConcurrency = 8;
constexpr std::uint32_t kWmiTimeoutMs = 2000;
constexpr std::int32_t kWmiMediaTypeSsd = 4;

// The system error becomes an HRESULT first, so these texts carry the same kind of code as the WMI
// failures.
String Failure(const wchar_t* message, const SystemError& error) {
  return FormatErrorCode(message, win32::HResultFromWin32(error.code));
}

struct SettingsSource {
  std::mutex lock;
  MaxConcurrencySettings settings;
};

// The source is built on the first call, so settings can be installed at any point of the start
// without depending on the order of static initialization.
SettingsSource& TheSettings() {
  static SettingsSource source;
  return source;
}

// sysconf gives -1 when the count is unknown; that is taken as one processor, so the cast cannot
// turn it into a huge number.
std::uint32_t ProcessorCount() {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<std::uint32_t>(count) : 1;
}

}  // namespace

std::optional<std::uint32_t> GetDriveNumber(String& reason) {
  const String folder(LauncherPaths::Instance().GetPaths().GetWorkingDir());
  DeviceNumber volume;
  SystemError error;
  if (!platform::GetFolderBlockDevice(ToNativePath(folder), volume, error)) {
    reason = Failure(L"Unable to get drive number", error);
    return std::nullopt;
  }
  std::string volumePath;
  if (!platform::OpenBlockDevice(volume, volumePath, error)) {
    reason = Failure(String::Format(L"Unable to open handle to block device %S", volume.Text()).c_str(), error);
    return std::nullopt;
  }
  std::vector<DeviceNumber> disks;
  if (!platform::GetUnderlyingDisks(volume, disks, error)) {
    reason = Failure(L"Unable to read device id property", error);
    return std::nullopt;
  }
  // Like a volume extent buffer with room for one disk.
  if (disks.size() > 1) {
    // A volume spread over two or more disks has no single number to return, so it fails here
    // instead of answering for just one of them.
    reason = Failure(L"Unable to read device id property", SystemError::FromCode(win32::ERROR_INSUFFICIENT_BUFFER));
    return std::nullopt;
  }
  if (disks.empty()) {
    reason = L"Unable to read device id property. Error: invalid VOLUME_DISK_EXTENTS information";
    return std::nullopt;
  }
  // The packed form is what the detection methods pass on; FromPacked turns it back into a device.
  return disks.front().Packed();
}

std::optional<DeviceNumber> OpenDriveHandle(std::uint32_t driveNumber, String& reason) {
  const DeviceNumber disk = DeviceNumber::FromPacked(driveNumber);
  std::string path;
  SystemError error;
  if (!platform::OpenBlockDevice(disk, path, error)) {
    reason = Failure(L"Unable to open handle to drive", error);
    return std::nullopt;
  }
  return disk;
}

std::optional<bool> DetectSsdBySeekPenalty(String& reason) {
  const std::optional<std::uint32_t> number = GetDriveNumber(reason);
  if (!number) return std::nullopt;
  const DeviceNumber disk = DeviceNumber::FromPacked(*number);
  std::string path;
  SystemError error;
  if (!platform::OpenBlockDevice(disk, path, error)) {
    reason = Failure(L"Unable open handle to physical drive", error);
    return std::nullopt;
  }
  std::uint64_t rotational = 0;
  if (!platform::ReadQueueAttribute(disk, "rotational", rotational, error)) {
    reason = Failure(L"Unable perform STORAGE_PROPERTY_QUERY for physical drive", error);
    return std::nullopt;
  }
  // The kernel reports 1 for spinning disks and 0 for the others, so zero is the answer
  // "solid-state".
  return rotational == 0;
}

std::optional<bool> DetectSsdByTrim(String& reason) {
  const std::optional<std::uint32_t> number = GetDriveNumber(reason);
  if (!number) return std::nullopt;
  const std::optional<DeviceNumber> disk = OpenDriveHandle(*number, reason);
  if (!disk) return std::nullopt;
  std::uint64_t discardBytes = 0;
  SystemError error;
  if (!platform::ReadQueueAttribute(*disk, "discard_max_bytes", discardBytes, error)) {
    reason = Failure(L"Unable perform STORAGE_PROPERTY_QUERY (TRIM) for physical drive", error);
    return std::nullopt;
  }
  // A discard limit of zero means that the device does not support discards.
  return discardBytes > 0;
}

std::optional<bool> DetectSsdByWmi(String& reason) {
  const std::optional<std::uint32_t> number = GetDriveNumber(reason);
  if (!number) return std::nullopt;
  WmiConnection connection;
  const win32::HRESULT connected = connection.Connect(L"ROOT\\MICROSOFT\\WINDOWS\\STORAGE");
  if (win32::Failed(connected)) {
    reason = FormatErrorCode(L"Unable to initialize WMI connection", connected);
    return std::nullopt;
  }
  // The number is an unsigned integer, so it can be appended to the query without quoting.
  const auto result =
      connection.ExecQuery("SELECT * FROM MSFT_PhysicalDisk where DeviceId=" + std::to_string(*number), reason);
  if (!result) return std::nullopt;
  const std::optional<std::int32_t> mediaType = result->GetIntProperty(L"MediaType", kWmiTimeoutMs, reason);
  if (!mediaType) return std::nullopt;
  return *mediaType == kWmiMediaTypeSsd;
}

std::optional<bool> DetectSsdByDiskProperties(String& reason) {
  const std::optional<bool> noSeekPenalty = DetectSsdBySeekPenalty(reason);
  // This tests whether there was an answer, not what it was: a disk found to be rotating stays
  // "false", and TRIM is asked only when the first method failed.
  return noSeekPenalty ? noSeekPenalty : DetectSsdByTrim(reason);
}

bool IsUserDriveSsd(String& reason) {
  // Failure texts are gathered here because one may remain although a later method answered. The
  // caller takes any text in reason as a failed detection, so reason is written only for the
  // fallback.
  String local;
  std::optional<bool> answer;
  if (IsWindows8OrLater()) {
    answer = DetectSsdByWmi(local);
    if (!answer) {
      WriteLog(LOG_WARNING, String::Format(L"Failed to detect user drive type through WMI query. Using disk "
                                           L"property-based method. (reason: %s)",
                                           local));
      answer = DetectSsdByDiskProperties(local);
    }
  } else if (IsWindows7OrLater()) {
    answer = DetectSsdByDiskProperties(local);
  } else {
    // On older systems this is a plain answer, not a failure, so reason stays untouched.
    answer = false;
  }
  if (!answer) {
    reason = String::Format(L"Failed to detect user drive type, assumed that it's HDD. (reason: %s)", local);
    return false;
  }
  return *answer;
}

void SetMaxConcurrencySettings(MaxConcurrencySettings settings) {
  SettingsSource& source = TheSettings();
  std::lock_guard<std::mutex> guard(source.lock);
  source.settings = std::move(settings);
}

std::uint32_t GetMaxConcurrencyForDrive() {
  MaxConcurrencySettings settings;
  {
    // The settings are copied under the lock and called after it is released, so a slow callback
    // holds up nobody and one that installs new settings cannot deadlock.
    SettingsSource& source = TheSettings();
    std::lock_guard<std::mutex> guard(source.lock);
    settings = source.settings;
  }
  const auto byDefault = [] { return kDefaultMaxConcurrency; };
  // Calling an empty std::function would throw, so each missing one gets the default by itself.
  if (!settings.ssd) settings.ssd = byDefault;
  if (!settings.hdd) settings.hdd = byDefault;
  return GetMaxConcurrencyForDrive(settings);
}

// Both functions must be set. With 8 for SSD, 2 for HDD and 4 processors, an SSD gives 4 and an
// HDD 2. A setting of 0 gives 1, and -1 becomes 4294967295 and ends as the processor count.
std::uint32_t GetMaxConcurrencyForDrive(const MaxConcurrencySettings& settings) {
  const auto ssd = static_cast<std::uint32_t>(settings.ssd());
  const auto hdd = static_cast<std::uint32_t>(settings.hdd());
  std::uint32_t value = ssd;
  if (ssd != hdd) {
    String reason;
    const bool isSsd = IsUserDriveSsd(reason);
    if (reason.empty()) {
      WriteLog(LOG_INFO, String::Format(L"Application is located on %s drive", isSsd ? L"SSD" : L"HDD"));
    } else {
      WriteLog(LOG_WARNING, reason);
    }
    value = isSsd ? ssd : hdd;
  }
  // Unsigned on purpose: a negative setting counts as very large.
  return std::max<std::uint32_t>(1, std::min(value, ProcessorCount()));
}

}  // namespace zm::utils
