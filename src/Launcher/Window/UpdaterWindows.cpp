/*
 * Keeps the plug-ins' windows in the order they were added. Removals go through pvt_TakeIf, which
 * rebuilds the list and clears newest_ when that window leaves, so newest_ is null or still
 * listed.
 */
#include "Launcher/Window/UpdaterWindows.h"

#include <algorithm>
#include <utility>

void UpdaterWindows::Add(void* window, const void* owner, bool parked) {
  windows_.push_back({window, owner, parked});
  newest_ = window;
}

bool UpdaterWindows::AnyParked() const {
  return std::any_of(windows_.begin(), windows_.end(), [](const Made& made) { return made.parked; });
}

std::vector<void*> UpdaterWindows::pvt_TakeIf(bool (*matches)(const Made& made, const void* owner),
                                              const void* owner) {
  std::vector<void*> taken;
  std::vector<Made> kept;
  for (const Made& made : windows_) {
    if (matches(made, owner)) {
      taken.push_back(made.window);
    } else {
      kept.push_back(made);
    }
  }
  windows_ = std::move(kept);
  if (std::find(taken.begin(), taken.end(), newest_) != taken.end()) newest_ = nullptr;
  return taken;
}

void* UpdaterWindows::TakeNewest() {
  if (!newest_) return nullptr;
  void* newest = newest_;
  // The owner argument carries the window here; the local copy is needed because this call clears
  // newest_.
  pvt_TakeIf([](const Made& made, const void* window) { return made.window == window; }, newest);
  return newest;
}

std::vector<void*> UpdaterWindows::TakeOwnedBy(const void* owner) {
  return pvt_TakeIf([](const Made& made, const void* of) { return made.owner == of; }, owner);
}

std::vector<void*> UpdaterWindows::TakeAll() {
  return pvt_TakeIf([](const Made&, const void*) { return true; }, nullptr);
}

std::vector<void*> UpdaterWindows::TakeParked() {
  std::vector<void*> parked;
  for (Made& made : windows_) {
    if (!made.parked) continue;
    // Only the mark goes: the window stays listed for its owner, and a second call returns
    // nothing.
    made.parked = false;
    parked.push_back(made.window);
  }
  return parked;
}

bool UpdaterWindows::Forget(void* window) {
  // Compared before the removal clears newest_; a null window is never the newest.
  const bool newest = window != nullptr && window == newest_;
  pvt_TakeIf([](const Made& made, const void* gone) { return made.window == gone; }, window);
  return newest;
}
