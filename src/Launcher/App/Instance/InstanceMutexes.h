#pragma once
// The single-instance mutex and the game-title mutex of one launcher. A
// start that restarts or commits the launcher, or orders an integrity
// check, waits for the running instance to let go; any other second start
// gives up at once.

#include <memory>

#include "Base/Process/CommandLineOptions.h"
#include "Base/Process/NamedMutex.h"

class InstanceMutexes {
 public:
  // commandLine: read at each acquiring, so it may be parsed after this is
  // made.
  InstanceMutexes(const wchar_t* launcherName, const wchar_t* clientName, const CommandLineOptions& commandLine)
      : launcherName_(launcherName), clientName_(clientName), commandLine_(commandLine) {}

  // Releasing one that is not held does nothing.
  bool AcquireLauncherMutex();
  void ReleaseLauncherMutex();
  bool AcquireClientMutex();
  void ReleaseClientMutex();

 private:
  bool CreateInstanceMutex(const wchar_t* name, std::unique_ptr<zm::ipc::NamedMutex>& mutex);
  static void ReleaseInstanceMutex(std::unique_ptr<zm::ipc::NamedMutex>& mutex);

  const wchar_t* launcherName_;
  const wchar_t* clientName_;
  const CommandLineOptions& commandLine_;
  std::unique_ptr<zm::ipc::NamedMutex> clientMutex_;
  std::unique_ptr<zm::ipc::NamedMutex> launcherMutex_;
};
