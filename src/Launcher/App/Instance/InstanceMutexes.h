#pragma once
// The single-instance mutex and the game-title mutex of one launcher, and
// with the single-instance mutex the game folder's lock, which keeps out
// launchers of other sessions or users (their mutexes live in other
// runtime folders). A start that restarts or commits the launcher, or
// orders an integrity check, waits for the running instance to let go;
// any other second start gives up at once.

#include <functional>
#include <memory>
#include <utility>

#include "Base/Files/FolderWriterLock.h"
#include "Base/Process/CommandLineOptions.h"
#include "Base/Process/NamedMutex.h"
#include "Base/Text/String.h"

class InstanceMutexes {
 public:
  // commandLine: read at each acquiring, so it may be parsed after this is
  // made. gameFolder: asked at each acquiring of the launcher mutex; empty
  // takes no lock.
  InstanceMutexes(const wchar_t* launcherName, const wchar_t* clientName, const CommandLineOptions& commandLine,
                  std::function<zm::String()> gameFolder)
      : launcherName_(launcherName),
        clientName_(clientName),
        commandLine_(commandLine),
        gameFolder_(std::move(gameFolder)) {}

  // Releasing one that is not held does nothing. The launcher mutex fails
  // too when another launcher holds the game folder; a game folder that
  // cannot be locked (one this user cannot write) is logged and passed.
  bool AcquireLauncherMutex();
  void ReleaseLauncherMutex();
  bool AcquireClientMutex();
  void ReleaseClientMutex();

 private:
  bool CreateInstanceMutex(const wchar_t* name, std::unique_ptr<zm::ipc::NamedMutex>& mutex);
  static void ReleaseInstanceMutex(std::unique_ptr<zm::ipc::NamedMutex>& mutex);
  bool TakeGameFolderLock();

  const wchar_t* launcherName_;
  const wchar_t* clientName_;
  const CommandLineOptions& commandLine_;
  std::function<zm::String()> gameFolder_;
  std::unique_ptr<zm::ipc::NamedMutex> clientMutex_;
  std::unique_ptr<zm::ipc::NamedMutex> launcherMutex_;
  zm::utils::FolderWriterLock gameFolderLock_;
};
