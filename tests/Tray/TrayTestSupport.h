#pragma once
// What the tray core's tests share: the log as texts without their time
// stamps, and the tray settings put back after a test changed them.

#include <string>
#include <vector>

#include "Tray/Settings/TraySettings.h"
#include "support/LogCapture.h"

namespace zm::testing {

// "text" for an information line, "WARNING: text" and "ERROR: text" for the
// others; no time stamp, no line end.
inline std::wstring LogEntry(const std::wstring& line) {
  std::wstring entry = line.size() > 21 ? line.substr(21) : line;
  if (entry.size() >= 2 && entry.compare(entry.size() - 2, 2, L"\r\n") == 0) entry.resize(entry.size() - 2);
  if (entry.rfind(L"\t\t", 0) == 0) return entry.substr(2);
  const std::size_t tab = entry.find(L'\t');
  return tab == std::wstring::npos ? entry : entry.substr(0, tab) + L" " + entry.substr(tab + 1);
}

inline std::vector<std::wstring> LogEntries(LogCapture& log) {
  std::vector<std::wstring> entries;
  for (const std::wstring& line : log.Lines()) entries.push_back(LogEntry(line));
  return entries;
}

// The entries that begin with one of the prefixes, in order.
inline std::vector<std::wstring> LogEntriesStartingWith(LogCapture& log, const std::vector<std::wstring>& prefixes) {
  std::vector<std::wstring> picked;
  for (const std::wstring& entry : LogEntries(log)) {
    for (const std::wstring& prefix : prefixes) {
      if (entry.rfind(prefix, 0) == 0) {
        picked.push_back(entry);
        break;
      }
    }
  }
  return picked;
}

class ScopedTraySettings {
 public:
  ScopedTraySettings() : saved_(TraySettings::Instance()) {}
  ~ScopedTraySettings() { TraySettings::Instance() = saved_; }
  ScopedTraySettings(const ScopedTraySettings&) = delete;
  ScopedTraySettings& operator=(const ScopedTraySettings&) = delete;
  TraySettings* operator->() { return &TraySettings::Instance(); }

 private:
  TraySettings saved_;
};

}  // namespace zm::testing
