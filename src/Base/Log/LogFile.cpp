/*
 * Writes log text to one file descriptor as UTF-16LE. Start closes the earlier descriptor, creates
 * the folder, moves an oversized file aside, opens the log and writes its header through the same
 * WriteToLogFile that later serves the log queue. The descriptor lives in an atomic, where -1
 * means closed, so writing, closing and the open test share it without a lock. A header that
 * cannot be written closes the file again.
 */
#include "Base/Log/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "Base/Text/FixedText.h"
#include "Base/Log/Log.h"
#include "Base/Log/TimeStamp.h"
#include "Platform/Time/Clock.h"
#include "Platform/Time/LocalTime.h"

namespace zm::utils {
namespace {

// Repeats write until the whole buffer is out, because write may take only a part: of 1024 bytes
// it may accept 600, and the next round offers the remaining 424. An interrupted call is simply
// retried.
bool WriteAll(int fd, const unsigned char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool LogFile::Start(const String& path, const String& logFolder) {
  Close();
  std::error_code error;
  if (!logFolder.empty()) {
    std::filesystem::create_directories(logFolder.ToUtf8(), error);
    if (error) return false;
  }

  // A missing file and an empty one both count as size 0, and both get a new byte-order mark
  // below. The limit itself is still allowed: 102400 bytes stay, 102401 rotate.
  const std::string file = path.ToUtf8();
  struct stat info {};
  const std::uint64_t size = ::stat(file.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  bool rotated = false;
  if (size > kRotateAboveBytes) {
    const String backup = path + L".bak";
    const std::string backupFile = backup.ToUtf8();
    // No earlier backup is the normal case on a first rotation, so ENOENT is not worth a warning.
    // Close has already run, so this object refuses writes here and cannot take the warning into
    // the old file.
    if (::unlink(backupFile.c_str()) != 0 && errno != ENOENT) {
      WriteLog(LOG_WARNING, String::Format(L"Failed to delete backup log file: %s ", backup));
    }
    rotated = ::rename(file.c_str(), backupFile.c_str()) == 0;
    if (!rotated) {
      WriteLog(LOG_WARNING, String::Format(L"Failed to rename log file from %s to %s", path, backup));
    }
  }
  // A log that could not be moved aside is kept and appended to; the next
  // start tries the rotation again.
  const bool fresh = size == 0 || rotated;

  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (fresh ? O_TRUNC : O_APPEND), 0644);
  if (fd < 0) return false;
  // Stored before the header is written, since WriteToLogFile and Close both find the descriptor
  // through fd_.
  fd_.store(fd);

  if (fresh) {
    static const unsigned char kByteOrderMark[] = {0xFF, 0xFE};
    if (!WriteAll(fd, kByteOrderMark, sizeof kByteOrderMark)) {
      Close();
      return false;
    }
  } else if (!WriteToLogFile(L"\r\n\r\n")) {
    Close();
    return false;
  }

  const platform::LocalTime now = platform::ToLocalTime(platform::GetClock().Now());
  // The block has 37 characters: 14 for the title line, 19 for the time stamp and 4 for the line
  // ends, so it fits the 64.
  FixedText<64> started;
  started.Append(L"Log started:\r\n");
  AppendTimeStamp(started, now).Append(L"\r\n\r\n");
  if (!WriteToLogFile(started.c_str())) {
    Close();
    return false;
  }
  return true;
}

bool LogFile::WriteToLogFile(const wchar_t* text) {
  const int fd = fd_.load();
  if (fd < 0 || !text || !*text) return false;
  // Converted in slices on the stack: no allocation, so a crash handler may
  // write too.
  unsigned char slice[1024];
  std::size_t used = 0;
  // Each code unit goes out low byte first, so 0x0416 becomes 16 04. The slice size is even, so it
  // fills up exactly after 512 units and no unit is split between two writes.
  for (const wchar_t* p = text; *p; ++p) {
    const auto unit = static_cast<std::uint32_t>(*p);
    slice[used++] = static_cast<unsigned char>(unit & 0xFF);
    slice[used++] = static_cast<unsigned char>((unit >> 8) & 0xFF);
    if (used == sizeof slice) {
      if (!WriteAll(fd, slice, used)) return false;
      used = 0;
    }
  }
  return used == 0 || WriteAll(fd, slice, used);
}

void LogFile::Close() {
  // The exchange hands the descriptor to one caller only, so a repeated Close finds -1 and does
  // not close a number that may since belong to another file.
  const int fd = fd_.exchange(-1);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace zm::utils
