#pragma once
// An HTTP batch that writes the body of each successful answer into a file
// given per request. A partial file is resumed with a byte range; the answer
// must bring exactly the bytes that complete the file to its expected size.
// Byte counters give the progress of the whole batch.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "Base/Threads/LockedCounter64.h"
#include "Platform/Files/FileDescriptor.h"
#include "Update/Actions/Transfer/ActionHttpRequests.h"

struct HttpFileRecord {
  std::uint32_t id = 0;
  zm::String path;
  // Not open when the file could not be prepared, and after the transfer.
  zm::platform::FileDescriptor file;
  std::uint64_t expectedSize = 0;
  // Where the answer's bytes begin: the bytes kept on disk.
  std::uint64_t offset = 0;
  // Bytes this request wrote; on the request's thread until it completes.
  std::uint64_t written = 0;
};

class ActionHttpFileRequests : public ActionHttpRequests {
 public:
  explicit ActionHttpFileRequests(zm::String name);
  ~ActionHttpFileRequests() override;

  // A request that fills path (a full path of ours) up to expectedSize
  // bytes. A file already there is kept when it is not longer than that and
  // the rest is asked for; a longer one is emptied. A file that cannot be
  // prepared is reported as file_create_error, and its request then fails.
  std::uint32_t PrepareRequest(const wchar_t* path, std::uint64_t expectedSize, const wchar_t* url,
                               zm::http::INET_VERB verb);
  // A file still open (its transfer never ended) is closed, and deleted
  // when it is empty.
  void RemoveRequest(std::uint32_t id) override;

  // Sum of the expected sizes, and of the bytes kept and written.
  std::uint64_t GetTotalBytes() const { return expectedBytes_.Get(); }
  std::uint64_t GetDownloadedBytes() const { return downloadedBytes_.Get(); }
  float GetDownloadRatio() const;

 protected:
  bool OnReceiveInfo(HttpRequestRecord& record) override;
  bool OnReceiveData(HttpRequestRecord& record, const char* data, std::size_t size) override;
  void OnRequestComplete(HttpRequestRecord& record) override;
  bool OnVerifyComplete(HttpRequestRecord& record) override;

 private:
  HttpFileRecord* pvt_FindFile(std::uint32_t id) const;
  // Sets the offset and cuts the file there; the system error, or 0.
  static std::uint32_t pvt_KeepPartOfFile(HttpFileRecord& record);

  std::map<std::uint32_t, std::unique_ptr<HttpFileRecord>> files_;
  zm::utils::LockedCounter64 expectedBytes_;
  zm::utils::LockedCounter64 downloadedBytes_;
};
