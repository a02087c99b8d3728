#pragma once
// The one way every part of the programs writes diagnostics, from any thread.
// A line reads "DD/MM/YYYY hh:mm:ss  <level word>\t<text>\r\n".

#include <cstdint>

#include "Base/Text/String.h"
#include "Platform/Time/LocalTime.h"

namespace zm::utils {

enum LogLevel : std::int32_t {
  LOG_INFO = 0,
  LOG_WARNING = 1,
  LOG_ERROR = 2,
};

// "\t", "WARNING:", "ERROR:", or empty for any other level.
const wchar_t* LogLevelWord(LogLevel level);

// The finished line, long-path prefixes removed.
String FormatLogLine(LogLevel level, const wchar_t* text, const platform::LocalTime& time);

// Queues the line and writes what the log file takes. 1 when this line and
// all before it reached the file, 0 when they stay queued.
int WriteLog(LogLevel level, const wchar_t* text);
inline int WriteLog(LogLevel level, const String& text) { return WriteLog(level, text.c_str()); }

// For signal handlers: no allocation and no waiting on locks; lines queued
// by other threads may be lost.
void WriteLogSignalSafe(LogLevel level, const wchar_t* text);

}  // namespace zm::utils
