#pragma once
// The process-wide queue of log lines that have not reached the log file.
// Lines wait here until a sink (the application's log file) is attached and
// takes them, oldest first; a line whose write fails stays at the front.

#include <atomic>
#include <deque>

#include "Base/Threads/CriticalSection.h"
#include "Base/Text/String.h"

namespace zm::utils {

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Writes the text's code units; false when nothing was written. Must be
  // async-signal-safe and must not log.
  virtual bool WriteToLogFile(const wchar_t* text) = 0;
};

class LogQueue {
 public:
  // Never destroyed, so threads still logging at exit stay safe; lines left
  // in it at exit are lost.
  static LogQueue& Instance();

  static void Lock();
  static void Unlock();

  // Appends the line and drains the queue into the sink. 1 when the queue
  // ended empty, 0 otherwise (no sink, or a write failed).
  int Write(String line);

  // Attaches or (nullptr) detaches the sink that stands for the log file.
  void SetSink(LogSink* sink);

  // Crash path: writes the queued lines (without removing them) and then the
  // line when the lock is free at once; otherwise only the line.
  void WriteSignalSafe(const wchar_t* line);

  std::size_t PendingLines();
  // Drops every queued line (tests).
  void Discard();

 private:
  LogQueue() = default;

  CriticalSection lock_;
  std::deque<String> lines_;
  std::atomic<LogSink*> sink_{nullptr};
};

}  // namespace zm::utils
