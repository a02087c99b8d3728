#include "Base/Http/HttpRequestFileHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Base/Http/HttpException.h"
#include "Base/Threads/Stopwatch.h"
#include "Platform/SystemError.h"
#include "Platform/WindowsErrors.h"

namespace zm::http {
namespace {

std::int64_t SysGetFileSize(int file) {
  struct stat status {};
  if (::fstat(file, &status) != 0) ZM_THROW_SYS(platform::SystemError::FromErrno(errno));
  return status.st_size;
}

// Moves to offset and cuts the file there.
void SysCutFile(int file, std::int64_t offset) {
  if (::lseek(file, offset, SEEK_SET) < 0 || ::ftruncate(file, offset) != 0)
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

std::int64_t TickSeconds() { return static_cast<std::int64_t>(utils::GetTickSeconds()); }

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
      file_ = ::open(String(path).ToUtf8().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (file_ < 0) {
        platform::SystemError error = platform::SystemError::FromErrno(errno);
        // Creating fails with ENOENT only when a folder of the path is missing.
        if (error.code == win32::ERROR_FILE_NOT_FOUND) error.code = win32::ERROR_PATH_NOT_FOUND;
        ZM_THROW_SYS(error);
      }
      const std::int64_t size = SysGetFileSize(file_);
      // A file larger than the whole cannot be a prefix of it: start over.
      offset = size > expectedSize ? 0 : size;
      SysCutFile(file_, offset);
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
    response_.start_time = response_.end_time = TickSeconds();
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
    if (code == 200) {
      // The server ignored the range and sends the whole file.
      SysCutFile(file_, 0);
      return true;
    }
    const std::int64_t onDisk = SysGetFileSize(file_);
    if (onDisk + contentLength == expectedSize_) return true;
    SetError(MakeContentLengthException(expectedSize_, onDisk, contentLength, static_cast<std::int32_t>(code)));
    return false;
  } catch (const SysException& e) {
    SetError(std::make_shared<SysException>(e));
    return false;
  }
}

bool http_request_file_helper::onReceiveData(const char* data, std::size_t size) {
  if (!data || size == 0) return true;
  try {
    SysWriteFile(file_, data, size);
  } catch (const SysException& e) {
    SetError(std::make_shared<SysException>(e));
    return false;
  }
  response_.received += static_cast<std::int64_t>(size);
  return true;
}

void http_request_file_helper::onComplete(bool) {
  response_.end_time = TickSeconds();
  response_.total = expectedSize_;
  pvt_CloseFile();
}

}  // namespace zm::http
