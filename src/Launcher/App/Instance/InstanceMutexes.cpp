#include "Launcher/App/Instance/InstanceMutexes.h"

#include "Launcher/App/Instance/LauncherCommandLine.h"
#include "Platform/Errors/WindowsErrors.h"

bool InstanceMutexes::CreateInstanceMutex(const wchar_t* name, std::unique_ptr<zm::ipc::NamedMutex>& mutex) {
  const bool queue = QueuesBehindRunningInstance(commandLine_);
  mutex = std::make_unique<zm::ipc::NamedMutex>(name);
  if (mutex->TryLock(0) == zm::win32::S_OK) return true;
  // Held elsewhere; the object stays until the release closes it.
  if (!queue) return false;
  return mutex->Lock() == zm::win32::S_OK;
}

void InstanceMutexes::ReleaseInstanceMutex(std::unique_ptr<zm::ipc::NamedMutex>& mutex) {
  // Closing releases the holds there are; one never taken is only closed.
  mutex.reset();
}

bool InstanceMutexes::AcquireLauncherMutex() { return CreateInstanceMutex(launcherName_, launcherMutex_); }

void InstanceMutexes::ReleaseLauncherMutex() { ReleaseInstanceMutex(launcherMutex_); }

bool InstanceMutexes::AcquireClientMutex() { return CreateInstanceMutex(clientName_, clientMutex_); }

void InstanceMutexes::ReleaseClientMutex() { ReleaseInstanceMutex(clientMutex_); }
