#pragma once
// The tray updater's log. Every instance writes the log of its installation
// ("<folder>/logs/VelmoraGameUpdater.log"); the instance that becomes host
// writes the host log ("..._host.log") instead. Several processes append to
// one file, so each file has a named mutex of its installation and every line
// starts with "[pid=<writer>] ". Lines reach it through the process-wide log
// queue (zm::utils::WriteLog); it is the queue's sink while it is enabled.
//
// Files are UTF-16LE with a byte-order mark; one over 102400 bytes is moved to
// "<name>.bak" when it is opened. Each line is flushed to the disk at once, so
// a crash loses nothing that was logged.

#include <atomic>
#include <string>

#include "Base/Log/LogQueue.h"
#include "Base/Text/String.h"

class TrayLog final : public zm::utils::LogSink {
 public:
  static constexpr std::uint64_t kRotateAboveBytes = 102400;

  TrayLog() = default;
  ~TrayLog() override { Close(); }
  TrayLog(const TrayLog&) = delete;
  TrayLog& operator=(const TrayLog&) = delete;

  // Opens the shared log when the settings name one; false otherwise.
  bool OpenShared();

  // Writes "[pid=<own pid>] " and the line to the shared and the own file;
  // true when either took it. False while not enabled. Async-signal-safe.
  bool WriteLine(const wchar_t* line);
  bool WriteToLogFile(const wchar_t* text) override { return WriteLine(text); }

  // The owner enables the log once a file is open.
  void SetEnabled(bool enabled) { enabled_.store(enabled); }

  // Closes the own file alone: later lines stay queued.
  void CloseOwn();
  void Close();

 private:
  friend bool InitTrayLog(const zm::String& baseFolder, TrayLog& log, const zm::String& suffix, bool header);

  // A file and the lock file of its named mutex.
  struct File {
    std::atomic<int> fd{-1};
    int lockFd = -1;
    std::string path;
  };

  static bool pvt_OpenLock(File& file, const zm::String& mutexName);
  static bool pvt_Write(File& file, const wchar_t* prefix, const wchar_t* line);
  static void pvt_Close(File& file);

  File own_;
  File shared_;
  std::atomic<bool> enabled_{false};
};

// Opens the own file of the log under the folder "<baseFolder>/logs":
// "VelmoraGameUpdater<suffix>.log", guarded by the mutex "zmu_logmtx<suffix>"
// and the own location uid, which is held while the file is opened. With
// header set, the file gets a "Log started:" block (after two empty lines
// when it already had text).
bool InitTrayLog(const zm::String& baseFolder, TrayLog& log, const zm::String& suffix, bool header);

// Removes every long-path prefix "\\?\" from the text.
zm::String StripLongPathPrefix(const zm::String& text);

// The warning "Internal error. <text>".
void LogInternalError(const zm::String& text);
