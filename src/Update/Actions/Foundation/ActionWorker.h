#pragma once
// The worker thread of an action whose work takes long: the action starts
// it on its first run, polls it with short waits on every step and stops it
// in its destructor. No thread is ever killed: a worker that does not stop
// within the owner's bound is left to end by itself. It must therefore own
// everything it touches (a shared context, the action's alert queue) and
// never reach back into the action.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// The stop signal the worker checks between units of work; once set it
// stays set.
class WorkerStop {
 public:
  bool IsSet() const;
  // Waits up to ms for the signal; true when it is set.
  bool Wait(std::uint32_t ms) const;
  void Set();

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

class ActionWorker {
 public:
  enum class Priority { Normal, Lowest };
  using Body = std::function<void(const WorkerStop& stop)>;

  ActionWorker() = default;
  // Waits for a worker still running, without bound; owners with a bound
  // call Stop in their own destructor first.
  ~ActionWorker();
  ActionWorker(const ActionWorker&) = delete;
  ActionWorker& operator=(const ActionWorker&) = delete;

  // Runs the body on a new thread with a fresh stop signal. Throws a
  // zm::SysException when the thread cannot be made.
  void Start(Body body, Priority priority = Priority::Normal);
  // A worker was started and has not been collected yet.
  bool IsStarted() const { return shared_ != nullptr; }
  // Waits up to ms for the worker to end. True once it has ended; its
  // thread is then collected and the worker is no longer started.
  bool WaitEnded(std::uint32_t ms);
  // Sets the stop signal and waits for the worker: without bound when none
  // is given. True when it ended in time; a worker still running after the
  // bound is detached with what it owns and logged.
  bool Stop(std::optional<std::uint32_t> boundMs);

 private:
  struct Shared {
    WorkerStop stop;
    std::mutex lock;
    std::condition_variable ended;
    bool hasEnded = false;
  };

  bool pvt_WaitEnded(std::optional<std::uint32_t> ms);
  void pvt_Release(bool join);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};
