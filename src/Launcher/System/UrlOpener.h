#pragma once
// Hands an address to the desktop's default program (the system browser,
// the mail program). Only web and mail addresses are handed over: a page,
// or content shown inside it, must never make the launcher start programs
// or open local files through an address. The address travels as one
// argument of the opener, never through a shell.
//
// With VELMORA_OPENER_RECORD naming a file (tests), each address that would
// be opened is appended to it as a UTF-8 line instead.

#include "Base/Text/String.h"

namespace zm::utils {

constexpr const char* kOpenerRecordVariable = "VELMORA_OPENER_RECORD";

// "http:", "https:" or "mailto:" (letter case ignored), no control characters.
bool IsOpenableUrl(const String& url);

// False when refused (logged) or when the opener could not be started.
bool OpenInSystemBrowser(const String& url);

// Opens a file of the game folder with the desktop's program for it. path
// is absolute and must name an existing regular file below root, reached
// without symbolic links; anything else is refused (logged). The file is
// handed over as a "file://" address.
bool OpenGameFolderFile(const String& root, const String& path);

}  // namespace zm::utils
