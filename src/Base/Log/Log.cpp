/*
 * Builds a log line and hands it to the LogQueue. AppendLogLine holds the layout once and writes
 * to either of two outputs with the same interface: StringOut, which grows a String for WriteLog,
 * and a FixedText for WriteLogSignalSafe. A change to the layout therefore reaches both paths, and
 * may call only what both outputs offer.
 */
#include "Base/Log/Log.h"

#include "Base/Text/FixedText.h"
#include "Base/Log/LogQueue.h"
#include "Base/Log/StageTrace.h"
#include "Base/Log/TimeStamp.h"
#include "Platform/Time/Clock.h"

namespace zm::utils {
namespace {

constexpr wchar_t kLongPathPrefix[] = L"\\\\?\\";
constexpr std::size_t kLongPathPrefixLength = 4;

// Collects into a zm::String with the interface of FixedText.
class StringOut {
 public:
  // Keeps a reference, so the String must outlive this object.
  explicit StringOut(String& text) : text_(text) {}
  StringOut& Append(const wchar_t* text) {
    text_.append(text);
    return *this;
  }
  StringOut& Append(const wchar_t* text, std::size_t length) {
    text_.append(text, length);
    return *this;
  }
  StringOut& AppendChar(wchar_t unit) {
    text_.push_back(unit);
    return *this;
  }
  StringOut& AppendDecimal(std::uint64_t value, int minDigits) {
    // The digits come from FixedText itself, so both outputs pad alike; 24 units hold the 20
    // digits of the largest 64-bit value.
    FixedText<24> digits;
    digits.AppendDecimal(value, minDigits);
    text_.append(digits.c_str(), digits.size());
    return *this;
  }

 private:
  String& text_;
};

// One layout for the ordinary and the signal-safe line.
template <typename Out>
void AppendLogLine(Out& out, LogLevel level, const wchar_t* text, const platform::LocalTime& time) {
  AppendTimeStamp(out, time).AppendChar(L' ');
  out.AppendChar(L' ').Append(LogLevelWord(level)).AppendChar(L'\t');
  // The long-path prefix never reaches the log, wherever it stands.
  for (const wchar_t* p = text ? text : L""; *p;) {
    // The comparison stops at the first difference. A text that ends inside the prefix differs at
    // its terminating zero, so nothing behind it is read.
    bool prefix = true;
    for (std::size_t i = 0; i < kLongPathPrefixLength; ++i) {
      if (p[i] != kLongPathPrefix[i]) {
        prefix = false;
        break;
      }
    }
    if (prefix) {
      // Only the prefix is skipped: \\?\C:\a is logged as C:\a.
      p += kLongPathPrefixLength;
    } else {
      out.AppendChar(*p++);
    }
  }
  out.Append(L"\r\n");
}

}  // namespace

const wchar_t* LogLevelWord(LogLevel level) {
  switch (level) {
    // An info line so has two tabs before its text, this one and the one AppendLogLine adds.
    case LOG_INFO: return L"\t";
    case LOG_WARNING: return L"WARNING:";
    case LOG_ERROR: return L"ERROR:";
    default: return L"";
  }
}

String FormatLogLine(LogLevel level, const wchar_t* text, const platform::LocalTime& time) {
  String line;
  StringOut out(line);
  AppendLogLine(out, level, text, time);
  return line;
}

int WriteLog(LogLevel level, const wchar_t* text) {
  TraceStage(text);
  String line = FormatLogLine(level, text, platform::ToLocalTime(platform::GetClock().Now()));
  return LogQueue::Instance().Write(std::move(line));
}

void WriteLogSignalSafe(LogLevel level, const wchar_t* text) {
  // Growing a String may allocate, which a signal handler must not do: the interrupted code may be
  // holding the heap's lock.
  FixedText<2048> line;
  AppendLogLine(line, level, text, platform::ToLocalTimeSignalSafe(platform::GetClock().Now()));
  LogQueue::Instance().WriteSignalSafe(line.c_str());
}

}  // namespace zm::utils
