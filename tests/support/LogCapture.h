/*
 * Takes the place of the process-wide log queue's sink and keeps the lines in memory for a test to
 * query. One mutex guards lines_, so writing and reading may happen on different threads.
 */
#pragma once
// Collects the log lines written while it lives.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Log/LogQueue.h"

namespace zm::testing {

class LogCapture : public utils::LogSink {
 public:
  LogCapture() {
    utils::LogQueue::Instance().Discard();
    utils::LogQueue::Instance().SetSink(this);
  }
  ~LogCapture() override {
    // Detached before the members go, so the queue keeps no pointer to a dead sink. An earlier
    // sink is not put back.
    utils::LogQueue::Instance().SetSink(nullptr);
    utils::LogQueue::Instance().Discard();
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool WriteToLogFile(const wchar_t* text) override {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.emplace_back(text);
    return true;
  }

  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.clear();
  }

  std::vector<std::wstring> Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  // Lines that contain the part.
  int Count(const std::wstring& part) {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                          [&](const std::wstring& line) { return line.find(part) != std::wstring::npos; }));
  }
  // Takes no lock itself: Count locks the mutex, which is not recursive.
  bool Has(const std::wstring& part) { return Count(part) > 0; }

 private:
  std::mutex lock_;
  std::vector<std::wstring> lines_;
};

}  // namespace zm::testing
