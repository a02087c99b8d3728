#pragma once
// Downloads into a file, resuming what is on disk with a byte range. The
// answer must complete the file exactly to its expected size: a partial
// answer must cover the very range asked for, and no answer may bring more
// than the expected size (a server must not be able to fill the disk).

#include <cstddef>
#include <cstdint>

#include "Base/Http/HttpRequestHelper.h"
#include "Base/Http/HttpResponseInfo.h"

namespace zm::http {

class http_request_file_helper : public http_request_helper {
 public:
  ~http_request_file_helper() override;

  // url is UTF-8; speedLimit in bytes per second, 0 for none. False when a
  // transfer still runs, or when the file cannot be prepared (the error is
  // stored).
  bool Start(const char* url, const wchar_t* path, std::int64_t expectedSize, std::uint32_t speedLimit);

  // The size of the open output file; 0 when none is open.
  std::int64_t GetFileSize();
  http_response_info GetResponseInfo() const;

 protected:
  bool onReceiveInfo() override;
  bool onReceiveData(const char* data, std::size_t size) override;
  void onComplete(bool success) override;
  void onCompleteUnlocked() override;

 private:
  void pvt_Reset();
  void pvt_CloseFile();

  int file_ = -1;
  // The file of the ended transfer, between onComplete and its close.
  int closing_ = -1;
  std::int64_t expectedSize_ = 0;
  // The start of the range asked for; where the bytes of the current answer
  // go in the file, the length it announced (negative when none) and its
  // status.
  std::int64_t rangeStart_ = 0;
  std::int64_t answerStart_ = 0;
  std::int64_t announcedLength_ = -1;
  std::int32_t answerStatus_ = 0;
  http_response_info response_;
};

}  // namespace zm::http
