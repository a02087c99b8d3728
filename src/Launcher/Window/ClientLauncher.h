#pragma once
// Play: the game client starts from the game folder with its fixed first
// argument and the chosen launch options, each as an argument of its own
// (never through a shell). The launcher hands it the game-title mutex and
// either closes (the game is complete) or holds the update until the
// client ends.

#include <cstdint>
#include <functional>

#include "Base/Text/String.h"
#include "Launcher/Page/PostCmd.h"
#include "Launcher/System/ClientProcessObserver.h"
#include "Platform/Messages/MessageTarget.h"

class ActivityHost;
class IdleAndRetryTimers;

class ClientLauncher {
 public:
  static constexpr wchar_t kClientRunningBoxId[] = L"id_message_box_client_running";
  // The first argument of the game client: wait for the game-title mutex.
  static constexpr wchar_t kClientWaitArgument[] = L"sorvo_wait_for_mutex";
  static constexpr std::size_t kMaxClientPathLength = 259;

  // The game-title mutex of the application; acquire is true when it is
  // held again.
  struct ClientMutex {
    std::function<void()> release;
    std::function<bool()> acquire;
    zm::String name;
  };

  // window: where the watch of the client posts its end. closeLauncher
  // ends the launcher with a termination code.
  ClientLauncher(ClientMutex mutex, IdleAndRetryTimers& timers, ActivityHost& activities,
                 std::function<zm::platform::WindowRef()> window, std::function<void(std::uint32_t code)> closeLauncher);
  ClientLauncher(const ClientLauncher&) = delete;
  ClientLauncher& operator=(const ClientLauncher&) = delete;

  // The page's Play command.
  void Play(const zm::http::PostCmd& command);
  // ZM_ON_CLIENT_PROCESS_TERMINATED.
  void OnClientExited();
  // Ends the watch without a notice.
  void Stop() { clientObserver_.Stop(); }

 private:
  void OnClientStarted(ClientProcessObserver::Process process);
  bool MutexHeldAgain();

  ClientMutex mutex_;
  IdleAndRetryTimers& timers_;
  ActivityHost& activities_;
  std::function<zm::platform::WindowRef()> window_;
  std::function<void(std::uint32_t)> closeLauncher_;
  ClientProcessObserver clientObserver_;
};
