#pragma once
// The way from updater plug-ins to the main window. A plug-in's message
// waits on the plug-in's thread until the main window has handled it on
// the UI thread, and the sender gets the handler's result. The window
// opens the channel once it can serve it and closes it as it goes: a
// message sent while it is closed, or still waiting when it closes, fails
// (result 0). A message sent on the UI thread itself is handled at once.
// While the UI thread waits for an activity to stop it serves the channel
// (WM_USER_UPDATER_REQUEST), so a plug-in that winds down with a message
// to the window never waits on a thread that waits on it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/Messages/MessageIds.h"
#include "Platform/Messages/MessageTarget.h"

// Posted to the main window for each message that waits in the channel.
inline const std::uint32_t WM_USER_UPDATER_REQUEST = ::zm::platform::RegisterMessageId(L"WM_USER_UPDATER_REQUEST");

// One plug-in message: one of the five updater window messages with the
// plug-in's two parameters.
struct UpdaterWindowRequest {
  std::uint32_t message = 0;
  std::uintptr_t wparam = 0;
  std::intptr_t lparam = 0;
  // The create messages: the plug-in's window, made for the toolkit window
  // given as its parent; null when it makes none.
  std::function<void*(void* parent)> createWindow;
  // The plug-in that sent it.
  const void* owner = nullptr;
  // A destroy the launcher sends as it unloads the owner: it takes away
  // every window the owner made, and no other.
  bool unloading = false;
};

class UpdaterWindowChannel {
 public:
  using Handler = std::function<std::intptr_t(const UpdaterWindowRequest& request)>;

  static UpdaterWindowChannel& Instance();

  // On the UI thread: from now on messages are posted to window (as
  // WM_USER_UPDATER_REQUEST) and handled by handler. owner names the
  // window for Close.
  void Open(zm::platform::WindowRef window, Handler handler, const void* owner);
  // On the UI thread: when owner opened it, messages fail from now on,
  // the waiting ones included.
  void Close(const void* owner);
  bool IsOpen() const;

  // Any thread: the handler's result, or 0 when the channel is closed.
  std::intptr_t Send(UpdaterWindowRequest request);
  // On the UI thread, for each WM_USER_UPDATER_REQUEST: handles the first
  // waiting message.
  void ServeNext();

 private:
  struct Pending {
    UpdaterWindowRequest request;
    std::intptr_t result = 0;
    bool done = false;
  };

  mutable std::mutex lock_;
  std::condition_variable answered_;
  bool open_ = false;
  const void* owner_ = nullptr;
  std::thread::id uiThread_;
  zm::platform::WindowRef window_;
  std::shared_ptr<Handler> handler_;
  std::deque<std::shared_ptr<Pending>> waiting_;
};
