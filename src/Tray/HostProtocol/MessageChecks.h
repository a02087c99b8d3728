#pragma once
// What a request message must prove before the host acts on it: the
// installation folder it names really holds the launcher of its game, the
// process it names runs as this user, and none of its time-outs is
// negative. The sender is another process; the host runs launchers from that
// folder and adopts that process, so nothing in the message is taken on trust.

#include "Base/Text/String.h"
#include "Tray/Messaging/IpcMessage.h"
#include "Tray/Games/KnownApps.h"

namespace zm::ipc {

// root is an absolute folder without "." or ".." parts, and the known
// launcher of key lies in it as a regular file (not a link). The launcher's
// path on success.
bool CheckInstallation(const String& root, const String& key, const KnownApps& apps, String& launcherPath,
                       String* reason = nullptr);

// The tray updater an installation ships, to be run by the host: root is an
// absolute folder without "." or ".." parts that is a folder itself (not a
// link), the tray file of key is a plain file name, and it lies in root as a
// regular file (not a link). The program's path on success.
bool CheckTrayExecutable(const String& root, const String& key, const KnownApps& apps, String& trayPath,
                         String* reason = nullptr);

// A process that exists and runs as this process's user.
bool CheckProcessOfThisUser(std::uint32_t pid, String* reason = nullptr);

// No time-out below 0 (they count seconds; a negative one would wrap to
// about 136 years).
bool CheckTimeouts(const protocol_v1::Message& message, String* reason = nullptr);

// All of the above that the message carries: the installation, the process
// when pid is not 0, the time-outs.
bool CheckMessageForUse(const protocol_v1::Message& message, const KnownApps& apps, String* reason = nullptr);

}  // namespace zm::ipc
