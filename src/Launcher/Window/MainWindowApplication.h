#pragma once
// What the main window asks of the application object that made it: the
// run mode, the termination code, the game-title mutex, one-shot timers,
// the launcher's restart and the task-list button. The application fills it in; the window hands
// each of its parts only the calls that part makes.

#include <cstdint>
#include <functional>
#include <memory>

#include "Base/Text/String.h"
#include "Launcher/Window/TaskbarButton.h"
#include "Platform/Messages/TimerQueue.h"

struct MainWindowApplication {
  using TimerId = zm::platform::TimerQueue::TimerId;

  // The run mode's number; 0 without an application.
  std::function<std::uint32_t()> runMode;
  std::function<bool()> runsInBackground;
  // Kept as the process's exit word; any thread.
  std::function<void(std::uint32_t word)> storeTerminationCode;
  // The game-title mutex, released for the game client and taken back once
  // it ends; acquire is true when the mutex is held again (or there is no
  // application to hold it).
  std::function<void()> releaseClientMutex;
  std::function<bool()> acquireClientMutex;
  zm::String clientMutexName;
  // One-shot timers; the callback runs on the queue's thread and must only
  // post. 0 when there is no queue.
  std::function<TimerId(std::function<void()> callback, std::uint32_t dueTimeMs)> createTimer;
  // Waits for a running callback; never from inside it.
  std::function<void(TimerId timer)> deleteTimer;
  // The launcher's replacement by a new instance (see RestartLauncher);
  // false when it failed and the window is still there.
  std::function<bool(bool apply, const wchar_t* version, const std::function<void()>& deleteActivities)> restart;
  // The window's button on the desktop's task list, made with the window;
  // without one (or with a null answer) the window shows no progress there.
  std::function<std::unique_ptr<TaskbarButton>()> createTaskbarButton;
};
