#pragma once
// The windows updater plug-ins made inside the launcher, each with the
// plug-in that asked for it. The updater window messages act on the newest;
// a window made before it stays its plug-in's (the launcher never destroys
// it on a message) until the plug-in is unloaded, which takes away every
// window it made, so no window outlives the library whose code draws it.

#include <vector>

class UpdaterWindows {
 public:
  // A window owner made; the newest from now on. parked: kept hidden until
  // the launcher is brought back.
  void Add(void* window, const void* owner, bool parked);
  // The window the messages act on: null once it went, even while older
  // ones are up.
  void* Newest() const { return newest_; }
  bool AnyParked() const;
  bool Empty() const { return windows_.empty(); }

  // Each returns the windows it lets go of (oldest first), which the caller
  // destroys or shows.
  // The newest, for its destroy; null when there is none.
  void* TakeNewest();
  // Every window owner made.
  std::vector<void*> TakeOwnedBy(const void* owner);
  std::vector<void*> TakeAll();
  // The parked ones, which are parked no more.
  std::vector<void*> TakeParked();

  // The window went by itself (its own code or the desktop); true when it
  // was the newest.
  bool Forget(void* window);

 private:
  struct Made {
    void* window;
    const void* owner;
    bool parked;
  };
  std::vector<void*> pvt_TakeIf(bool (*matches)(const Made& made, const void* owner), const void* owner);

  std::vector<Made> windows_;
  void* newest_ = nullptr;
};
