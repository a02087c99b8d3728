#pragma once
// The base of every unit of update work. An owner creates an action, calls
// Step from its own thread until IsDone, takes the queued alerts, reads
// IsFailed and deletes it. Long work runs on a worker of the action's own
// (ActionWorker); the step only polls it.

#include <memory>

#include "Base/Errors/Alert.h"
#include "Base/Text/String.h"
#include "Base/Threads/AtomicInt.h"
#include "Update/Actions/Foundation/AlertQueue.h"

class Action {
 public:
  explicit Action(zm::String name);
  // Deletes the alerts still queued. A derived action with a worker stops
  // it in its own destructor first.
  virtual ~Action();
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;

  virtual double GetProgress();
  // false: the action is stopped again and started on the next step.
  virtual bool Start();
  virtual void Stop();
  virtual void OnRun();

  // Starts the action when it is not started, runs it once, and stops it
  // once it is done. Exceptions of Start and OnRun reach the caller.
  void Step();

  // Any non-zero done word counts; failed is exactly 1. Both only ever go
  // from 0 to 1 and can be read from any thread.
  bool IsDone() const { return done_.Read() != 0; }
  void SetDone() { done_.Exchange(1); }
  bool IsFailed() const { return failed_.Read() == 1; }
  void SetFailed() { failed_.Exchange(1); }

  // Queues a copy of the alert; any thread.
  void PostAlert(const zm::Alert& alert) { alerts_->Post(alert); }
  // The oldest alert and its ownership; empty when none is queued.
  zm::AlertPtr PopAlert() { return alerts_->Pop(); }
  void ClearAlerts() { alerts_->Clear(); }

  const zm::String& GetName() const { return name_; }
  bool IsStarted() const { return started_; }

 protected:
  // For workers and callbacks that may outlive the action: they post here
  // and keep the queue alive while they hold it.
  const std::shared_ptr<AlertQueue>& GetAlertQueue() const { return alerts_; }

 private:
  // Touched by Step only, so only on the owner's thread.
  bool started_ = false;
  std::shared_ptr<AlertQueue> alerts_;
  zm::utils::AtomicInt done_;
  zm::utils::AtomicInt failed_;
  zm::String name_;
};
