/*
 * Keeps launchers and clients apart by named mutexes, and writers of the game folder by a lock
 * file. The launcher holds its mutex and the folder lock together, the client just a mutex. The
 * command line decides whether a held lock is waited for or refused at once.
 */
#include "Launcher/App/Instance/InstanceMutexes.h"

#include "Base/Log/Log.h"
#include "Launcher/App/Instance/LauncherCommandLine.h"
#include "Platform/Errors/WindowsErrors.h"

using zm::String;
using zm::utils::FolderWriterLock;

bool InstanceMutexes::CreateInstanceMutex(const wchar_t* name, std::unique_ptr<zm::ipc::NamedMutex>& mutex) {
  const bool queue = QueuesBehindRunningInstance(commandLine_);
  mutex = std::make_unique<zm::ipc::NamedMutex>(name);
  // A try without waiting; only if it fails does queue choose between false and the waiting Lock
  // below.
  if (mutex->TryLock(0) == zm::win32::S_OK) return true;
  // Held elsewhere; the object stays until the release closes it.
  if (!queue) return false;
  return mutex->Lock() == zm::win32::S_OK;
}

void InstanceMutexes::ReleaseInstanceMutex(std::unique_ptr<zm::ipc::NamedMutex>& mutex) {
  // Closing releases the holds there are; one never taken is only closed.
  mutex.reset();
}

// False only when the folder is held elsewhere. With no folder set, or no lock to be had, the
// launcher goes on.
bool InstanceMutexes::TakeGameFolderLock() {
  const String folder = gameFolder_ ? gameFolder_() : String();
  if (folder.empty()) return true;
  String why;
  switch (gameFolderLock_.Take(folder, zm::utils::kGameFolderLockFile, QueuesBehindRunningInstance(commandLine_),
                               &why)) {
    case FolderWriterLock::Outcome::kTaken:
      return true;
    case FolderWriterLock::Outcome::kHeldElsewhere:
      return false;
    case FolderWriterLock::Outcome::kNone:
      break;
  }
  zm::utils::WriteLog(zm::utils::LOG_WARNING,
                      String::Format(L"The game folder is not locked against other launchers: %s", why));
  return true;
}

bool InstanceMutexes::AcquireLauncherMutex() {
  // The folder is not tried when the mutex is refused. If only the folder is refused, the mutex
  // stays until ReleaseLauncherMutex.
  return CreateInstanceMutex(launcherName_, launcherMutex_) && TakeGameFolderLock();
}

void InstanceMutexes::ReleaseLauncherMutex() {
  // Released before the mutex, so a launcher queued on the mutex does not find the folder still
  // locked by this one.
  gameFolderLock_.Release();
  ReleaseInstanceMutex(launcherMutex_);
}

bool InstanceMutexes::AcquireClientMutex() { return CreateInstanceMutex(clientName_, clientMutex_); }

void InstanceMutexes::ReleaseClientMutex() { ReleaseInstanceMutex(clientMutex_); }
