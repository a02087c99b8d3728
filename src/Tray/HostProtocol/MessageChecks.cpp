/*
 * Tests the claims of a request against the file system and /proc, and stops at the first one that
 * fails. A failed test puts one sentence into reason, if the caller wants it, and returns false;
 * an output path is written just on success, so a refused call leaves it as it was.
 * CheckMessageForUse chains the tests for a whole message, while CheckTrayExecutable stands apart
 * from that chain.
 */
#include "Tray/HostProtocol/MessageChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Base/Files/RelativePath.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Files/SystemRoots.h"

namespace zm::ipc {
namespace {

bool Refuse(String* reason, const String& text) {
  if (reason) *reason = text;
  return false;
}

// Absolute, and every part of it a plain name.
bool IsAbsoluteFolderName(const String& root) {
  String relative;
  // Normalizing serves as a test here, not as a repair: a root passes if the normalized rest with
  // the slash put back gives the very same text. The size test refuses "/" alone and comes first,
  // so that root[0] exists.
  return root.size() >= 2 && root[0] == L'/' && utils::NormalizeRelativePath(root.substr(1), relative) &&
         L"/" + relative == root;
}

}  // namespace

bool CheckInstallation(const String& root, const String& key, const KnownApps& apps, String& launcherPath,
                       String* reason) {
  if (!IsAbsoluteFolderName(root)) {
    return Refuse(reason, String::Format(L"root \"%s\" is not an absolute folder", root));
  }
  const String launcher = apps.GetLauncherFile(key);
  if (launcher.empty()) return Refuse(reason, String::Format(L"key \"%s\" names no known game", key));
  const std::string path = root.ToUtf8() + "/" + platform::NativeFileName(launcher.ToUtf8());
  struct stat info {};
  // lstat describes a link itself and not its target, so a link with the launcher's name fails
  // S_ISREG.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Refuse(reason, String::Format(L"launcher %s is not in \"%s\"", launcher, root));
  }
  launcherPath = String(path.c_str());
  return true;
}

bool CheckTrayExecutable(const String& root, const String& key, const KnownApps& apps, String& trayPath,
                         String* reason) {
  struct stat info {};
  if (!IsAbsoluteFolderName(root) || ::lstat(root.ToUtf8().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Refuse(reason, String::Format(L"root \"%s\" is not a folder", root));
  }
  const String tray = apps.GetTrayFile(key);
  if (!utils::IsPlainFileName(tray)) {
    return Refuse(reason, String::Format(L"key \"%s\" names no tray file", key));
  }
  const std::string path = root.ToUtf8() + "/" + platform::NativeFileName(tray.ToUtf8());
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Refuse(reason, String::Format(L"tray file %s is not in \"%s\"", tray, root));
  }
  trayPath = String(path.c_str());
  return true;
}

bool CheckProcessOfThisUser(std::uint32_t pid, String* reason) {
  struct stat info {};
  const std::string folder = platform::ProcRoot() + "/" + std::to_string(pid);
  // A process's /proc folder belongs to the user it runs as.
  if (pid == 0 || ::stat(folder.c_str(), &info) != 0) {
    return Refuse(reason, String::Format(L"process %u does not exist", pid));
  }
  if (info.st_uid != ::geteuid()) return Refuse(reason, String::Format(L"process %u belongs to another user", pid));
  return true;
}

bool CheckTimeouts(const protocol_v1::Message& m, String* reason) {
  if (m.install_timeout < 0 || m.check_timeout < 0 || m.first_check_timeout < 0 || m.force_op_timeout < 0) {
    return Refuse(reason, L"negative time-out");
  }
  return true;
}

bool CheckMessageForUse(const protocol_v1::Message& message, const KnownApps& apps, String* reason) {
  String launcher;
  // The order decides the reason: a message with a bad root and a bad time-out reports the root. A
  // pid of 0 skips the process test, which would refuse it. The launcher path is dropped; a caller
  // that needs it calls CheckInstallation.
  return CheckInstallation(message.root, message.key, apps, launcher, reason) &&
         (message.pid == 0 || CheckProcessOfThisUser(message.pid, reason)) && CheckTimeouts(message, reason);
}

}  // namespace zm::ipc
