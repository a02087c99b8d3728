#pragma once
// The hand-over of the host role: the registry lives only in the host's
// memory, so before it ends the old host replays what it knows into the new
// host. For each game it starts the tray updater of that game's own
// installation with the commands that rebuild the game's registration and
// update state, one process after the other, and waits until each has
// either ended or become the host itself. Every wait is bounded, so a tray
// process that hangs cannot keep the old host forever.

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "Base/Text/String.h"
#include "Tray/Games/AppRegistry.h"
#include "Tray/Processes/ProcTracker.h"

class HostHandOver {
 public:
  // A tray process started during the hand-over that neither ends nor
  // becomes host in this time is left to itself.
  static constexpr std::uint32_t kTransferWaitMs = 30000;

  struct Hooks {
    // The icon, the menu and the host's windows go.
    std::function<void()> hideFromUser;
    // Gives the host role up, so that another instance can take it.
    std::function<void()> releaseHostStatus;
    // Calls ReplayDue once the current handler has returned.
    std::function<void()> replayLater;
    // The launcher runs tracked now; from then on no finished run is reported.
    std::function<std::vector<ProcTracker::ProcInfo>()> takeTrackedRuns;
    // Ends the host.
    std::function<void()> close;
  };

  // waitMs: the longest wait for one started tray process; 0: kTransferWaitMs.
  HostHandOver(AppRegistry& registry, std::uint32_t waitMs, Hooks hooks);

  // Begins handing the host role over: the icon and the windows go, the
  // host role is released, and the replay of the games into the new host
  // runs once the current handler has returned. locUid: the game whose
  // instance asked for it, or empty.
  void Start(const zm::String& locUid);
  void ReplayDue();
  void Clear() { pending_.clear(); }

 private:
  void pvt_requestTraySync(const std::vector<ProcTracker::ProcInfo>& tracked, const zm::String& locUid,
                           bool requester);
  void pvt_runTrayCommandAndWait(const ProcTracker::ProcInfo& record, const zm::String& command,
                                 const zm::String& path, const AppState& state);
  // Until the started tray process ended or became the host, within the
  // hand-over's bound.
  void pvt_waitForNewHost(std::uint32_t pid, int pidfd);

  AppRegistry& registry_;
  std::uint32_t waitMs_;
  Hooks hooks_;
  // The games whose instances asked for hand-overs not yet run.
  std::deque<zm::String> pending_;
};
