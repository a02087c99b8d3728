#pragma once
// The location uid: 40 upper-case hexadecimal digits naming the folder of an
// executable. The launcher and the tray updater started from one folder must
// get the same text: it names the configuration lock ("zmlcfglock_" + uid)
// and keys the tray updater's registered games.

#include <sys/types.h>

#include "Base/Text/String.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {

// The uid of the folder of the executable of process (0: this process).
win32::HRESULT GetLocationUid(String& out, pid_t process = 0);
win32::HRESULT GetOwnLocationUid(String& out);

// The rule itself, for an executable's path: the folder is the text before
// the last "/" or "\" (the whole text when there is none), resolved to its
// canonical form when it is an existing absolute path, lower-cased, hashed
// as UTF-16LE and rendered by Sha1Hex.
String LocationUidOfExecutable(const String& executablePath);

}  // namespace zm::utils
