#pragma once
// The end of a launcher run the host watched: the game's tracked operation
// ends, callbacks waiting for that process run, and the run is judged by its
// caller mode and the launcher's exit word. State the launchers can report
// themselves goes through the host's own requests, so it passes the same
// handlers as theirs.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Base/Text/String.h"
#include "Tray/Games/AppRegistry.h"
#include "Tray/Icon/GameBalloons.h"
#include "Tray/Messaging/IpcMessage.h"
#include "Tray/Processes/ProcTracker.h"
#include "Tray/Scheduling/HostScheduler.h"

class FinishedRuns {
 public:
  using Callback = std::function<void(std::uint32_t code, const ProcTracker::ProcInfo& record)>;
  // Hands a request of the host to its own handlers; true when handled.
  using OwnRequest = std::function<bool(const zm::ipc::protocol_v1::Message& message)>;

  FinishedRuns(AppRegistry& registry, HostScheduler& scheduler, GameBalloons& balloons, OwnRequest handleOwn);

  // Runs once the process ends, before the run is judged.
  void WhenEnds(std::uint32_t pid, Callback callback) { callbacks_[pid].push_back(std::move(callback)); }
  void OnFinished(std::uint32_t code, const ProcTracker::ProcInfo& record);
  void Clear() { callbacks_.clear(); }

 private:
  void pvt_onCheckUpdatesFinished(std::uint32_t code, const ProcTracker::ProcInfo& record);
  void pvt_onBackgroundFinished(std::uint32_t code, const ProcTracker::ProcInfo& record);
  void pvt_onDefaultFinished(std::uint32_t code, const ProcTracker::ProcInfo& record);

  AppRegistry& registry_;
  HostScheduler& scheduler_;
  GameBalloons& balloons_;
  OwnRequest handleOwn_;
  // By the caller mode switch of the run.
  std::map<zm::String, Callback> judges_;
  std::map<std::uint32_t, std::vector<Callback>> callbacks_;
};
