#pragma once
// The program's entry in the desktop's dock or task list, as the docks read
// it: the launcher-entry signal on the session bus ("Update" of
// com.canonical.Unity.LauncherEntry, keyed by the program's desktop entry)
// carries the progress shown over the program's icon and whether the icon
// asks for attention. Docks that start later ask the same object ("Query")
// for what it shows now.
//
// Everything happens on the thread that made the entry, through its
// thread-default main context (which must run): the connection is made
// without blocking it, and a dock's question is answered there. Without a
// session bus the entry keeps its state and sends nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zm::platform {

struct LauncherEntryState {
  // 0..1; absent until a value is set.
  std::optional<double> progress;
  bool progressVisible = false;
  bool urgent = false;
};

class LauncherEntry {
 public:
  // How long the session bus may take to accept the connection.
  static constexpr unsigned kConnectTimeoutSeconds = 5;

  // desktopId: the name of the program's desktop entry without ".desktop".
  explicit LauncherEntry(const std::string& desktopId);
  ~LauncherEntry();
  LauncherEntry(const LauncherEntry&) = delete;
  LauncherEntry& operator=(const LauncherEntry&) = delete;

  // Connects to the session bus. done runs once on this thread with an
  // empty text once the entry is on the bus (it has then sent its whole
  // state), or with what went wrong: at once when there is no session bus
  // to connect to, later when the bus refused or did not answer in time.
  void Connect(std::function<void(const std::string& error)> done);

  // Sends the properties that differ from what the docks were told.
  void Update(const LauncherEntryState& state);
  const LauncherEntryState& State() const { return state_; }

  // "application://<desktop id>.desktop"
  const std::string& AppUri() const { return appUri_; }
  // The object the signal comes from and Query is answered on.
  const std::string& ObjectPath() const { return objectPath_; }

 private:
  struct Bus;
  void pvt_OnConnected(void* connection, const std::string& error);

  std::string appUri_;
  std::string objectPath_;
  LauncherEntryState state_;
  // What the docks were told last.
  LauncherEntryState sent_;
  std::unique_ptr<Bus> bus_;
  std::function<void(const std::string&)> done_;
};

}  // namespace zm::platform
