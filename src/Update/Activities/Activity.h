#pragma once
// The base of the launcher's long-running jobs. The owner (the main window,
// or the hidden window of the check-only mode) starts an activity on its
// UI thread; a worker thread of the activity's own then calls Step about
// once a millisecond until the step reports the job finished or the owner
// stops it. Stopping waits for the worker while the UI thread keeps
// serving the close and updater-window messages, so an updater plug-in can
// still take its window down meanwhile.

#include <atomic>
#include <memory>
#include <thread>

#include "Base/Text/String.h"
#include "Platform/KernelObjects/LocalEvent.h"

class Activity {
 public:
  Activity();
  // Closes a worker that still runs. Derived destructors call Stop first,
  // so that their stop hooks run while the derived object exists.
  virtual ~Activity();
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

  // A multi-line description of the state, for the log.
  virtual zm::String GetStateText() = 0;
  // The owner's key of the activity.
  virtual zm::String GetName() = 0;

  // True when the worker runs (also when it already ran); false when
  // OnStart refused. Throws a zm::SysException when the stop event or the
  // thread cannot be made.
  bool Start();
  // Stops a running activity and waits for its worker without limit,
  // serving the messages above meanwhile. Nothing happens when the worker
  // has ended by itself or never ran.
  void Stop();

  // From the start until the worker has left its loop.
  bool IsRunning() const { return running_; }
  // No worker runs: none was started, or it has returned.
  bool HasWorkerEnded() const;

 protected:
  // Owner's thread, inside Start: false refuses the start.
  virtual bool OnStart() = 0;
  // Owner's thread, inside Stop, before the worker is told to stop.
  virtual void OnStopRequested() {}
  // Owner's thread, inside Stop, once the worker has ended.
  virtual void OnTerminated() = 0;
  // Worker thread: one pass of the job; true when it is finished.
  virtual bool Step() = 0;
  // Worker thread, after the loop; interrupted when it was stopped.
  virtual void OnStop(bool interrupted) = 0;
  // Worker thread, its last call.
  virtual void OnFinished(bool interrupted) { (void)interrupted; }

 private:
  void pvt_ThreadProc(std::shared_ptr<zm::platform::LocalEvent> stop, std::shared_ptr<zm::platform::LocalEvent> ended);
  void pvt_CloseThread();
  // Runs one hook of the worker; an exception is logged and answers onError.
  template <typename Call>
  bool pvt_Guarded(const wchar_t* what, Call&& call, bool onError) noexcept;
  static void pvt_LogEscaped(const wchar_t* what, const zm::String& text) noexcept;
  static void WaitServingMessages(int endedDescriptor);

  std::shared_ptr<zm::platform::LocalEvent> stopEvent_;
  // Set by the worker as it returns: the descriptor the owner waits on.
  std::shared_ptr<zm::platform::LocalEvent> endedEvent_;
  std::thread thread_;
  // Written by the worker, read by the owner.
  std::atomic<bool> running_{false};
};
