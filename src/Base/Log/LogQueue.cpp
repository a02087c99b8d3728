/*
 * Keeps log lines in order until a sink accepts them. Write and SetSink work under one lock, while
 * the crash path only tries that lock and reads the sink through an atomic. Attaching a sink
 * writes nothing by itself; the next Write drains what has waited.
 */
#include "Base/Log/LogQueue.h"

#include <mutex>

namespace zm::utils {

LogQueue& LogQueue::Instance() {
  static LogQueue* const queue = new LogQueue();
  return *queue;
}

void LogQueue::Lock() { Instance().lock_.Enter(); }

void LogQueue::Unlock() { Instance().lock_.Leave(); }

int LogQueue::Write(String line) {
  std::lock_guard<CriticalSection> guard(lock_);
  lines_.push_back(std::move(line));
  LogSink* sink = sink_.load(std::memory_order_acquire);
  if (!sink) return 0;
  // A line is removed only after its write succeeded. With A and B queued and B failing, A is
  // gone, B stays first and the answer is 0.
  while (!lines_.empty()) {
    if (!sink->WriteToLogFile(lines_.front().c_str())) return 0;
    lines_.pop_front();
  }
  return 1;
}

void LogQueue::SetSink(LogSink* sink) {
  std::lock_guard<CriticalSection> guard(lock_);
  sink_.store(sink, std::memory_order_release);
}

void LogQueue::WriteSignalSafe(const wchar_t* line) {
  LogSink* sink = sink_.load(std::memory_order_acquire);
  if (!sink) return;
  if (lock_.TryEnter()) {
    for (const String& queued : lines_) {
      if (!sink->WriteToLogFile(queued.c_str())) break;
    }
    sink->WriteToLogFile(line);
    lock_.Leave();
  } else {
    sink->WriteToLogFile(line);
  }
}

std::size_t LogQueue::PendingLines() {
  std::lock_guard<CriticalSection> guard(lock_);
  return lines_.size();
}

void LogQueue::Discard() {
  std::lock_guard<CriticalSection> guard(lock_);
  lines_.clear();
}

}  // namespace zm::utils
