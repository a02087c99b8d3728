/*
 * Starts the desktop's opener for a folder as a process nobody tracks, unless a replacement
 * function is set, which then gets the folder instead.
 */
#include "Tray/Processes/FolderOpener.h"

#include <unistd.h>

#include <mutex>

#include "Base/Errors/ErrorText.h"
#include "Base/Log/Log.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Tray/Processes/LauncherStart.h"

namespace {

std::mutex& OpenerLock() {
  static std::mutex lock;
  return lock;
}

std::function<void(const zm::String&)>& TestOpener() {
  static std::function<void(const zm::String&)> opener;
  return opener;
}

}  // namespace

bool ShellOpenFolder(const zm::String& folder) {
  {
    // Held while the replacement runs, so that function must not call back into this file: the
    // mutex is not recursive.
    std::lock_guard<std::mutex> guard(OpenerLock());
    if (TestOpener()) {
      TestOpener()(folder);
      return true;
    }
  }
  pid_t pid = 0;
  int pidfd = -1;
  zm::platform::SystemError error;
  if (!StartLauncherProcess("/usr/bin/xdg-open", {folder.ToUtf8()}, std::string(), pid, pidfd, error)) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR, zm::utils::FormatErrorCode(L"Failed to open folder",
                                                                         zm::win32::HResultFromWin32(error.code)));
    return false;
  }
  // Nobody watches this child, so its descriptor is not needed, but it must still be reaped or it
  // would stay behind as a zombie.
  if (pidfd >= 0) ::close(pidfd);
  ReapInBackground(pid);
  return true;
}

void SetFolderOpenerForTesting(std::function<void(const zm::String& folder)> opener) {
  std::lock_guard<std::mutex> guard(OpenerLock());
  TestOpener() = std::move(opener);
}
