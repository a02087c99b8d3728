#pragma once
// A log sink that records the lines that reach it, and fails while told to.
// Attach it with zm::utils::LogQueue::Instance().SetSink.

#include <string>
#include <vector>

#include "Base/Log/LogQueue.h"

namespace zm::testing {

class RecordingSink : public utils::LogSink {
 public:
  bool WriteToLogFile(const wchar_t* text) override {
    if (failing) return false;
    lines.emplace_back(text);
    return true;
  }
  bool failing = false;
  std::vector<std::wstring> lines;
};

// Attaches a recording sink for one test, with an empty queue.
class ScopedLogRecorder : public RecordingSink {
 public:
  ScopedLogRecorder() {
    utils::LogQueue::Instance().Discard();
    utils::LogQueue::Instance().SetSink(this);
  }
  ~ScopedLogRecorder() override { utils::LogQueue::Instance().SetSink(nullptr); }
  ScopedLogRecorder(const ScopedLogRecorder&) = delete;
  ScopedLogRecorder& operator=(const ScopedLogRecorder&) = delete;
};

}  // namespace zm::testing
