#include "Base/Http/HttpRequestFileHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "Base/Http/HttpException.h"
#include "Base/Threads/Stopwatch.h"
#include "Platform/Files/NoFollowWrite.h"
#include "Platform/Errors/SystemError.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::http {
namespace {

std::int64_t SysGetFileSize(int file) {
  struct stat status {};
  if (::fstat(file, &status) != 0) ZM_THROW_SYS(platform::SystemError::FromErrno(errno));
  return status.st_size;
}

// Moves to offset and cuts the file there. A file that already ends there
// is not cut: on ext4 a cut to zero makes the later close write the whole
// file out before it returns.
void SysCutFile(int file, std::int64_t offset, std::int64_t size) {
  if (::lseek(file, offset, SEEK_SET) < 0 || (size != offset && ::ftruncate(file, offset) != 0))
    ZM_THROW_SYS(platform::SystemError::FromErrno(errno));
}

void SysWriteFile(int file, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(file, data, size);
    if (written < 0 && errno == EINTR) continue;
    // A write that takes nothing without an error means the disk is full.
    if (written <= 0) ZM_THROW_SYS(platform::SystemError::FromErrno(written < 0 ? errno : ENOSPC));
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

std::int64_t SecondsNow() { return static_cast<std::int64_t>(utils::GetTickSeconds()); }

bool ParseDecimal(const std::string& text, std::size_t& position, std::int64_t& value) {
  const std::size_t start = position;
  value = 0;
  while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
    if (value > (INT64_MAX - 9) / 10) return false;
    value = value * 10 + (text[position++] - '0');
  }
  return position > start;
}

// "bytes first-last/total" covering exactly [start, total) of a whole of
// total bytes.
bool RangeCovers(const std::string& contentRange, std::int64_t start, std::int64_t total) {
  static const std::string kUnit = "bytes ";
  if (contentRange.compare(0, kUnit.size(), kUnit) != 0) return false;
  std::size_t position = kUnit.size();
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t whole = 0;
  if (!ParseDecimal(contentRange, position, first) || contentRange[position++] != '-' ||
      !ParseDecimal(contentRange, position, last) || position >= contentRange.size() ||
      contentRange[position++] != '/' || !ParseDecimal(contentRange, position, whole) ||
      position != contentRange.size()) {
    return false;
  }
  return first == start && whole == total && last == total - 1;
}

}  // namespace

http_request_file_helper::~http_request_file_helper() {
  // The worker must not reach this object's callbacks while it is torn down.
  RequestStop(true);
  pvt_CloseFile();
}

void http_request_file_helper::pvt_CloseFile() {
  if (file_ >= 0) ::close(file_);
  file_ = -1;
}

void http_request_file_helper::pvt_Reset() {
  expectedSize_ = 0;
  rangeStart_ = 0;
  answerStart_ = 0;
  announcedLength_ = -1;
  answerStatus_ = 0;
  pvt_CloseFile();
  response_.Reset();
}

bool http_request_file_helper::Start(const char* url, const wchar_t* path, std::int64_t expectedSize,
                                     std::uint32_t speedLimit) {
  http_request_info info;
  {
    scoped_lock lock(mutex());
    if (!IsFinished()) return false;
    pvt_Reset();
    std::int64_t offset = 0;
    try {
      // Never written through a link: a link in the file's place is replaced.
      file_ = platform::OpenForWritingReplacingLink(AT_FDCWD, String(path).ToUtf8().c_str(), O_WRONLY | O_CLOEXEC,
                                                    0666);
      if (file_ < 0) {
        platform::SystemError error = platform::SystemError::FromErrno(errno);
        // Creating fails with ENOENT only when a folder of the path is missing.
        if (error.code == win32::ERROR_FILE_NOT_FOUND) error.code = win32::ERROR_PATH_NOT_FOUND;
        ZM_THROW_SYS(error);
      }
      const std::int64_t size = SysGetFileSize(file_);
      // A file larger than the whole cannot be a prefix of it: start over.
      offset = size > expectedSize ? 0 : size;
      SysCutFile(file_, offset, size);
    } catch (const Exception& e) {
      pvt_Reset();
      SetError(std::static_pointer_cast<Exception>(e.Clone()));
      return false;
    }
    info.SetUrl(url);
    info.SetMode(HTTP_REQUEST_GET);
    info.AddHeader(("Range: bytes=" + std::to_string(offset) + "-").c_str());
    info.SetMaxRecvSpeed(speedLimit, 0);
    expectedSize_ = expectedSize;
    rangeStart_ = offset;
    response_.start_time = response_.end_time = SecondsNow();
  }
  return StartThread(info);
}

std::int64_t http_request_file_helper::GetFileSize() {
  scoped_lock lock(mutex());
  if (file_ < 0) return 0;
  struct stat status {};
  return ::fstat(file_, &status) == 0 ? status.st_size : 0;
}

http_response_info http_request_file_helper::GetResponseInfo() const {
  scoped_lock lock(mutex());
  return response_;
}

bool http_request_file_helper::onReceiveInfo() {
  std::int64_t port = 0;
  transfer().GetInfo(HTTP_INFO_PRIMARY_IP, response_.remote_address);
  transfer().GetInfo(HTTP_INFO_PRIMARY_PORT, port);
  response_.remote_port = static_cast<std::int32_t>(port);
  std::int64_t code = 0;
  std::int64_t contentLength = 0;
  transfer().GetInfo(HTTP_INFO_RESPONSE_CODE, code);
  transfer().GetInfo(HTTP_INFO_CONTENT_LENGTH, contentLength);

  if (code != 200 && code != 206) {
    SetError(MakeStatusException(static_cast<std::int32_t>(code)));
    return false;
  }
  try {
    answerStatus_ = static_cast<std::int32_t>(code);
    announcedLength_ = contentLength;
    const std::int64_t onDisk = SysGetFileSize(file_);
    answerStart_ = code == 200 ? 0 : onDisk;
    std::string contentRange;
    const bool lengthFits = code == 200 ? contentLength <= expectedSize_ : onDisk + contentLength == expectedSize_;
    // A partial answer must be the range asked for of the file asked for.
    const bool rangeFits = code == 200 || (transfer().GetHeader("Content-Range", contentRange) &&
                                           RangeCovers(contentRange, onDisk, expectedSize_));
    if (!lengthFits || !rangeFits) {
      SetError(MakeContentLengthException(expectedSize_, onDisk, contentLength, static_cast<std::int32_t>(code)));
      return false;
    }
    // The server ignored the range and sends the whole file.
    if (code == 200) SysCutFile(file_, 0, onDisk);
    return true;
  } catch (const SysException& e) {
    SetError(std::make_shared<SysException>(e));
    return false;
  }
}

bool http_request_file_helper::onReceiveData(const char* data, std::size_t size) {
  if (!data || size == 0) return true;
  // Nothing is written beyond the expected size, whatever the answer says.
  const std::int64_t room = expectedSize_ - answerStart_ - response_.received;
  const bool overflow = static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(room < 0 ? 0 : room);
  if (overflow) size = static_cast<std::size_t>(room < 0 ? 0 : room);
  try {
    SysWriteFile(file_, data, size);
  } catch (const SysException& e) {
    SetError(std::make_shared<SysException>(e));
    return false;
  }
  response_.received += static_cast<std::int64_t>(size);
  if (overflow) {
    SetError(MakeContentLengthException(expectedSize_, rangeStart_, announcedLength_, answerStatus_));
    return false;
  }
  return true;
}

void http_request_file_helper::onComplete(bool) {
  response_.end_time = SecondsNow();
  response_.total = expectedSize_;
  // Closed in onCompleteUnlocked: a close may wait for the disk, and the
  // owner's calls must not wait with it.
  closing_ = file_;
  file_ = -1;
}

void http_request_file_helper::onCompleteUnlocked() {
  if (closing_ >= 0) ::close(closing_);
  closing_ = -1;
}

}  // namespace zm::http
