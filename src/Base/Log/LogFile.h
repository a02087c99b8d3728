#pragma once
// The launcher's log file: UTF-16LE with a byte-order mark, moved to ".bak"
// once it grows over 102400 bytes (a log that cannot be moved is kept and
// appended to), each run opening with a "Log started:" block. It is the sink
// of the log queue while it is open.

#include <atomic>
#include <cstdint>

#include "Base/Log/LogQueue.h"
#include "Base/Text/String.h"

namespace zm::utils {

class LogFile final : public LogSink {
 public:
  static constexpr std::uint64_t kRotateAboveBytes = 102400;

  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() override { Close(); }

  // One attempt to open the log at path (a file name resolves against the
  // current folder); logFolder is created first.
  bool Start(const String& path, const String& logFolder);

  // The text's UTF-16 code units, without terminator. Async-signal-safe.
  bool WriteToLogFile(const wchar_t* text) override;

  // Flushes and closes; writes fail from then on.
  void Close();
  bool IsOpen() const { return fd_.load() >= 0; }

 private:
  std::atomic<int> fd_{-1};
};

}  // namespace zm::utils
