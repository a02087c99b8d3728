#pragma once
// Where the start-up shows what stops it, before the page can show
// anything: the application shows the main window's native boxes, a test
// records them.

#include "Base/Text/String.h"

class StartupBoxes {
 public:
  virtual ~StartupBoxes() = default;

  virtual void ShowWarning(const zm::String& text, bool withFooter) = 0;
  virtual void ShowCriticalError(const zm::String& text, bool withFooter) = 0;
  // With the footer and the log file it points to, when that is not where
  // the player would look for it.
  virtual void ShowCriticalErrorNamingLog(const zm::String& text, const zm::String& logFile) = 0;
  // The text of the key in the configured language, else in English.
  virtual zm::String LocalizedText(const wchar_t* key) = 0;
};
