#pragma once
// Boxes for the time before the page can show its own: captioned with the
// game's title, the heading, the text and, withFooter, the log hint. They
// need no window.

#include "Base/Text/String.h"

class NativeBoxes {
 public:
  static void ShowWarningBox(const zm::String& text, bool withFooter);
  // logFile, when given, follows the log hint.
  static void ShowCriticalErrorBox(const zm::String& text, bool withFooter, const zm::String& logFile = zm::String());
  static void ShowMessageBox(const zm::String& caption, const zm::String& first, const zm::String& second,
                             const zm::String& third, unsigned style);
};
