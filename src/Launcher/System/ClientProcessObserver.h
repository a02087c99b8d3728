#pragma once
// Watches the running game client for the main window: a thread of its own
// waits for the client's end (or for Stop) and then posts
// ZM_ON_CLIENT_PROCESS_TERMINATED to the window. The thread never waits
// for the UI thread, so Stop returns as soon as the thread has seen it.

#include <sys/types.h>

#include <memory>
#include <thread>

#include "Platform/KernelObjects/LocalEvent.h"
#include "Platform/Messages/MessageTarget.h"

class ClientProcessObserver {
 public:
  // A started child of this process, reaped by the observer once it ended.
  struct Process {
    pid_t pid = 0;
  };

  ClientProcessObserver() = default;
  virtual ~ClientProcessObserver();
  ClientProcessObserver(const ClientProcessObserver&) = delete;
  ClientProcessObserver& operator=(const ClientProcessObserver&) = delete;

  // Stops a previous watch, then watches the process.
  void Start(Process process, zm::platform::WindowRef window);
  // Ends the watch without posting; nothing when idle.
  void Stop();

 private:
  static void ThreadProc(Process process, zm::platform::WindowRef window,
                         std::shared_ptr<zm::platform::LocalEvent> stop);

  std::shared_ptr<zm::platform::LocalEvent> stopEvent_;
  std::thread thread_;
};
