#pragma once
// The host's games, in memory only: each game's registration (AppInfo, as
// its last "sync" gave it) and its scheduling state (AppState), keyed by the
// game's location uid. Once a second the registry counts every game's time
// down, and it holds all games back while a tracked operation runs or while
// a game client or launcher of a known game runs ("waiting for IDLE").
//
// Time is whole seconds of a millisecond tick source that counts time asleep
// (CLOCK_BOOTTIME through the process clock unless another is given). Only
// the host's UI thread uses a registry; it has no lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <vector>

#include "Base/Text/String.h"
#include "Platform/Errors/WindowsErrors.h"

struct AppInfo {
  zm::String locUid;
  // Game key in the known-games list.
  zm::String key;
  zm::String root;
  // The last component of root: tells games of equal titles apart.
  zm::String folder_name;
  // Seconds.
  std::int32_t install_timeout = 0;
  std::int32_t check_timeout = 0;
  std::int32_t first_check_timeout = 0;
  // Of the registering launcher's messages.
  std::int32_t protocol = 0;
  // zm::utils::AUTO_UPDATE_TYPE: 1 disabled, 2 install, 3 check, 4 invalid.
  std::int32_t update = 4;
  zm::String title;

  // "key=...; locUid=...; protocol=...; update=...; install_timeout=...;
  // check_timeout=...; first_check_timeout=...; title=...; root=...".
  zm::String ToString() const;
};

struct AppState {
  // Acceptance starts given only when installations need no confirmation.
  AppState();

  // Seconds until the game's next operation; 0: due.
  std::int64_t time_to_call = 0;
  bool has_updates = false;
  bool incomplete_install = false;
  bool user_accepted_install = false;
  // The game's launcher is gone; the game takes part in nothing.
  bool broken = false;
  // Launcher runs and open installation alerts of the game.
  std::int32_t tracked_op = 0;
  std::optional<std::chrono::system_clock::time_point> last_check_time;
  // Which notifications were shown; bit 0 "update available", bit 1
  // "installing", bit 2 "installed".
  std::uint32_t notification_flags = 0;

  // "time_to_call=...; has_updates=0|1; tracked_op=...; incomplete_install=...;
  // user_accepted_install=...; broken=...; notification_flags: 0x<hex>".
  zm::String ToString() const;
};

class AppRegistry {
 public:
  // Milliseconds.
  using TickSource = std::function<std::uint64_t()>;
  // Whether a client or launcher of a known game runs; a failed query
  // answers a negative code.
  using RunningAppsQuery = std::function<zm::win32::HRESULT(bool& found)>;

  // Defaults: the process clock, and the known games' files among the
  // running processes.
  explicit AppRegistry(TickSource ticks = TickSource(), RunningAppsQuery runningApps = RunningAppsQuery());

  void Register(const AppInfo& info);
  void Cancel(const zm::String& locUid);
  bool IsRegistered(const zm::String& locUid) const;
  // Defaults for a game that is not registered.
  AppInfo GetAppInfo(const zm::String& locUid) const;
  AppState GetAppState(const zm::String& locUid) const;
  // Ignored for a game that is not registered.
  void SetState(const AppState& state, const zm::String& locUid);
  // Back to the game's period (the install period while updates wait to be
  // installed; an incomplete installation never comes sooner).
  void ResetTimeToCall(const zm::String& locUid);

  // In display order.
  std::list<zm::String> GetOrderedLocUids();
  zm::String GetDisplayName(const zm::String& locUid);
  // In registration order.
  std::list<zm::String> GetDueApps();
  zm::String GetNextDueApp();
  bool HasTrackedOperations() const;
  bool HasAppsWithIncompleteInstall() const;

  // Once a second, before the next due game is asked for.
  void OnTimer();
  zm::String DumpState();

  bool IsWaitingForIdle() const { return waiting_for_idle_; }
  bool IsEmpty() const { return infos_.empty(); }

 private:
  std::int64_t pvt_nowSeconds() const;
  void pvt_updateDisplayNames();
  bool IsIdleWaitNeeded();
  void CheckIdle();
  void StartWaitingForIdle(std::int64_t period);
  void StopWaitingForIdle();

  TickSource ticks_;
  RunningAppsQuery runningApps_;
  std::map<zm::String, AppInfo> infos_;
  std::map<zm::String, AppState> states_;
  std::list<zm::String> registration_order_;
  std::list<zm::String> display_order_;
  std::map<zm::String, zm::String> display_names_;
  std::int64_t last_tick_ = 0;
  std::list<zm::String> due_cache_;
  bool due_cache_stale_ = true;
  bool display_names_stale_ = true;
  bool waiting_for_idle_ = false;
  std::int64_t idle_countdown_ = 0;
};

// Whether a process of a known game (its client or launcher) runs, by the
// known-games list.
zm::win32::HRESULT FindRunningKnownApps(bool& found);
