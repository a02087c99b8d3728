#pragma once
// What the host does with each instance message: "sync" registers or
// updates a game and adopts the calling launcher, "notify_started" tells
// that a launcher started, the three state messages change a game's update
// state, "transfer" hands the host role on, "shutdown" removes a game.
// Nothing a message names is used before the message checks passed.

#include <cstdint>
#include <functional>

#include "Base/Text/String.h"
#include "Tray/Games/AppRegistry.h"
#include "Tray/HostProtocol/HostHandOver.h"
#include "Tray/Icon/GameBalloons.h"
#include "Tray/Messaging/IpcMessage.h"
#include "Tray/Messaging/MessageRouter.h"
#include "Tray/Processes/ProcTracker.h"
#include "Tray/Scheduling/FinishedRuns.h"
#include "Tray/Scheduling/HostScheduler.h"

class HostRequests {
 public:
  struct Hooks {
    // The tracker of the launchers the host started or adopted, or none.
    std::function<ProcTracker*()> tracker;
    // Ends the host.
    std::function<void()> close;
  };

  // Sets its handlers on router. ownLocUid: the location uid of the host's
  // own installation.
  HostRequests(zm::ipc::MessageRouter& router, AppRegistry& registry, HostScheduler& scheduler,
               GameBalloons& balloons, FinishedRuns& finishedRuns, HostHandOver& handOver, zm::String ownLocUid,
               Hooks hooks);

 private:
  using Message = zm::ipc::protocol_v1::Message;

  // For the state messages: false when the message is about a game that is
  // not registered.
  bool pvt_isAboutRegisteredApp(const Message& message) const;
  bool pvt_onSync(const Message& message);
  bool pvt_onNotifyStarted(const Message& message);
  bool pvt_onNotifyUpdateAvailable(const Message& message);
  bool pvt_onNotifyUpdateSucceed(const Message& message);
  bool pvt_onNotifyUpdateDelayed(const Message& message);
  bool pvt_onTransfer(const Message& message);
  bool pvt_onShutdown(const Message& message);

  zm::ipc::MessageRouter& router_;
  AppRegistry& registry_;
  HostScheduler& scheduler_;
  GameBalloons& balloons_;
  FinishedRuns& finishedRuns_;
  HostHandOver& handOver_;
  zm::String ownLocUid_;
  Hooks hooks_;
};

// "SkipOutofDateStateMessages_<locUid>".
zm::String MakeSkipOutOfDateStateFilterName(const zm::String& locUid);
// Blocks the two state messages ("notify_update_available",
// "notify_update_delayed") of protocol 1 about the game.
bool SkipOutOfDateStateMessagesFilter(const zm::String& locUid, const zm::ipc::BaseMessage& message);
