// The single-instance mutex and the game-title mutex. A start that restarts
// or commits the launcher, or orders an integrity check, waits for the
// running instance to let go; any other second start gives up at once.

#include "Launcher/App/LauncherApp.h"
#include "Platform/Errors/WindowsErrors.h"

bool ZMLauncherApp::CreateInstanceMutex(const wchar_t* name, std::unique_ptr<zm::ipc::NamedMutex>& mutex) {
  const bool queue = QueuesBehindRunningInstance(commandLine_);
  mutex = std::make_unique<zm::ipc::NamedMutex>(name);
  if (mutex->TryLock(0) == zm::win32::S_OK) return true;
  // Held elsewhere; the object stays for Shutdown to close.
  if (!queue) return false;
  return mutex->Lock() == zm::win32::S_OK;
}

void ZMLauncherApp::ReleaseInstanceMutex(std::unique_ptr<zm::ipc::NamedMutex>& mutex) {
  // Closing releases the holds there are; one never taken is only closed.
  mutex.reset();
}

bool ZMLauncherApp::AcquireLauncherMutex() { return CreateInstanceMutex(kLauncherMutexName, launcherMutex_); }

void ZMLauncherApp::ReleaseLauncherMutex() { ReleaseInstanceMutex(launcherMutex_); }

bool ZMLauncherApp::AcquireClientMutex() { return CreateInstanceMutex(kClientMutexName, clientMutex_); }

void ZMLauncherApp::ReleaseClientMutex() { ReleaseInstanceMutex(clientMutex_); }
