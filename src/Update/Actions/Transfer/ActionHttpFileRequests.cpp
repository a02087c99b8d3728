/*
 * Downloads each answer into its own file and continues from the bytes already on disk.
 * PrepareRequest opens the file, decides how much of it to keep and asks for the rest; the receive
 * hooks then check the announced length and write on the request's thread. OnRequestComplete
 * closes the file before the base marks the request completed, and OnVerifyComplete compares the
 * final size when the outcome is reported. The two byte counters are shared by the whole batch, so
 * progress can be read while a transfer runs.
 */
#include "Update/Actions/Transfer/ActionHttpFileRequests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Base/Errors/Exception.h"
#include "Base/Files/NativePath.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Log/Log.h"
#include "Platform/Files/NoFollowWrite.h"
#include "Platform/Errors/SystemError.h"
#include "Update/Actions/Foundation/Alerts/FileAlerts.h"

using zm::String;
using zm::utils::WriteLog;

namespace {

// Must follow the failed call directly, before anything else can change errno.
std::uint32_t LastError() { return zm::platform::SystemError::FromErrno(errno).code; }

// Writes everything; false when the disk takes nothing more.
bool WriteAll(int file, const char* data, std::size_t size) {
  // A write may take only part of the data: of 1000 bytes it may accept 600, and the next round
  // offers the other 400. An interrupted call is simply repeated.
  while (size > 0) {
    const ssize_t written = ::write(file, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void LogInvalidSize(std::uint32_t id, std::uint64_t expected, std::uint64_t received) {
  WriteLog(zm::utils::LOG_ERROR,
           String::Format(L"http request(id = %u): invalid file size: requested_size=%.0f, received_size=%.0f", id,
                          static_cast<double>(expected), static_cast<double>(received)));
}

}  // namespace

ActionHttpFileRequests::ActionHttpFileRequests(String name) : ActionHttpRequests(std::move(name)) {}

ActionHttpFileRequests::~ActionHttpFileRequests() {
  // Called here although the base destructor does the same: by then this class's RemoveRequest is
  // no longer reached, and the files would not be handled.
  RemoveAllRequests();
  expectedBytes_.Set(0);
  downloadedBytes_.Set(0);
}

std::uint32_t ActionHttpFileRequests::PrepareRequest(const wchar_t* path, std::uint64_t expectedSize,
                                                     const wchar_t* url, zm::http::INET_VERB verb) {
  const std::uint32_t id = AddRequest(url, verb);
  auto record = std::make_unique<HttpFileRecord>();
  record->id = id;
  record->path = String(path);
  record->expectedSize = expectedSize;

  // Never written through a link: a link in the file's place is replaced.
  const int file = zm::platform::OpenForWritingReplacingLink(AT_FDCWD, zm::utils::ToNativePath(record->path).c_str(),
                                                             O_WRONLY | O_CLOEXEC, 0666);
  // Taken before any other call can overwrite errno.
  const std::uint32_t openError = file < 0 ? LastError() : 0;
  record->file.Reset(file);
  if (openError != 0) {
    // The request stays in the batch after a failure, but with no open file OnReceiveData refuses
    // its bytes.
    PostAlert(file_create_error(HttpRequestContext(id), record->path.c_str(), openError));
  } else if (const std::uint32_t error = pvt_KeepPartOfFile(*record)) {
    PostAlert(file_create_error(HttpRequestContext(id), record->path.c_str(), error));
    record->file.Reset();
  }
  GetRequest(id)->AddHeader(String::Format(L"Range: bytes=%I64u-", record->offset));

  // Kept bytes count as downloaded at once, so a file resumed at 300 of 1000 bytes starts with a
  // ratio of 0.3. Removing a request does not take its bytes back out of the counters.
  expectedBytes_.Add(record->expectedSize);
  downloadedBytes_.Add(record->offset);
  std::lock_guard<std::mutex> lock(RecordsLock());
  files_[id] = std::move(record);
  return id;
}

void ActionHttpFileRequests::RemoveRequest(std::uint32_t id) {
  // Ends the transfer first, so that its thread no longer writes to the file closed below.
  ActionHttpRequests::RemoveRequest(id);
  std::unique_ptr<HttpFileRecord> record;
  {
    std::lock_guard<std::mutex> lock(RecordsLock());
    const auto found = files_.find(id);
    if (found == files_.end()) return;
    // Moved out of the map so that closing and deleting the file happen without the lock.
    record = std::move(found->second);
    files_.erase(found);
  }
  if (!record->file.valid()) return;
  struct stat status {};
  // A failed fstat counts as not empty, so in doubt the file is left in place.
  const bool empty = ::fstat(record->file.get(), &status) == 0 && status.st_size == 0;
  record->file.Close();
  if (!empty) return;
  // This also runs from the destructor, where an escaping exception would end the process.
  try {
    zm::utils::KillFileSafe(record->path.c_str());
  } catch (const zm::Exception& e) {
    WriteLog(zm::utils::LOG_ERROR, String::Format(L"%s: %s", e.What(), e.Message()));
  }
}

// With 1000 bytes expected, a file of 300 gives offset 300 and keeps its content, while one of
// 1200 gives offset 0 and is emptied.
std::uint32_t ActionHttpFileRequests::pvt_KeepPartOfFile(HttpFileRecord& record) {
  struct stat status {};
  if (::fstat(record.file.get(), &status) != 0) return LastError();
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size != 0) {
    WriteLog(zm::utils::LOG_INFO, String::Format(L"prepare http request(id = %u): file exists: path=\"%s\", size=%.0f",
                                                 record.id, record.path, static_cast<double>(size)));
  }
  // A file longer than the whole cannot be a part of it.
  record.offset = size > record.expectedSize ? 0 : size;
  const auto offset = static_cast<off_t>(record.offset);
  // Both steps are needed: the seek places the first write, and the cut removes whatever lies
  // behind it.
  if (::lseek(record.file.get(), offset, SEEK_SET) != offset || ::ftruncate(record.file.get(), offset) != 0)
    return LastError();
  return 0;
}

HttpFileRecord* ActionHttpFileRequests::pvt_FindFile(std::uint32_t id) const {
  std::lock_guard<std::mutex> lock(RecordsLock());
  const auto found = files_.find(id);
  return found == files_.end() ? nullptr : found->second.get();
}

float ActionHttpFileRequests::GetDownloadRatio() const {
  const std::uint64_t total = GetTotalBytes();
  // Avoids dividing by zero when there are no requests or only empty files are expected.
  if (total == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(GetDownloadedBytes()) / static_cast<double>(total));
}

bool ActionHttpFileRequests::OnReceiveInfo(HttpRequestRecord& record) {
  const HttpFileRecord* file = pvt_FindFile(record.id);
  if (!file) return false;
  // With 300 of 1000 bytes kept, the answer must announce exactly 700; otherwise the transfer is
  // refused before a byte is written.
  const std::uint64_t received = file->offset + record.request->GetContentLength();
  if (received == file->expectedSize) return true;
  LogInvalidSize(record.id, file->expectedSize, received);
  return false;
}

bool ActionHttpFileRequests::OnReceiveData(HttpRequestRecord& record, const char* data, std::size_t size) {
  if (size == 0) return true;
  HttpFileRecord* file = pvt_FindFile(record.id);
  // The subtraction below cannot wrap, because offset is at most expectedSize and written grows
  // only by chunks that passed this test. With 1000 expected, 300 kept and 600 written, a chunk of
  // 101 bytes is refused.
  if (!file || !file->file.valid() || !data) return false;
  // Nothing is written beyond the expected size.
  if (static_cast<std::uint64_t>(size) > file->expectedSize - file->offset - file->written) return false;
  if (!WriteAll(file->file.get(), data, size)) return false;
  file->written += size;
  downloadedBytes_.Add(size);
  return true;
}

void ActionHttpFileRequests::OnRequestComplete(HttpRequestRecord& record) {
  HttpFileRecord* file = pvt_FindFile(record.id);
  // After a timeout this hook may not have run; the file then stays open until RemoveRequest.
  if (file) file->file.Close();
}

bool ActionHttpFileRequests::OnVerifyComplete(HttpRequestRecord& record) {
  const HttpFileRecord* file = pvt_FindFile(record.id);
  if (!file) return false;
  // An answer that brought no body at all never had its length checked.
  const std::uint64_t received = file->offset + file->written;
  if (received == file->expectedSize) return true;
  LogInvalidSize(record.id, file->expectedSize, received);
  return false;
}
