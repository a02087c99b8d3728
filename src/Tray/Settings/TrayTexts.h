#pragma once
// The tray updater's texts: its own localisation table among the program's
// resources, read by the launcher's loader into the process-wide table, and
// looked up in the configured language with English as the fallback.

#include "Base/Text/String.h"

namespace zm::utils {

// "res://<tray file>/htm/data/localized/tray_res.xml".
String TrayTextsUrl(const String& trayFile);

// Fills the process-wide table; on failure logs "Unknown error while
// loading localized resources from <address>" and answers false.
bool LoadTrayTexts(const String& trayFile);

// The text in the configuration's language, else in English, else the id.
String GetTrayText(const wchar_t* id);

}  // namespace zm::utils
