#pragma once
// The invisible window of the check-only mode: it owns the check, and its
// one message, ZM_ON_CLOSE_LAUNCHER, ends the run with the word it carries
// (the check's result, or 0 from the terminate event's watcher, which never
// replaces a word already kept). It needs no display.

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Messages/MessageLoop.h"
#include "Platform/Messages/MessageWindow.h"

class Activity;

class LauncherWndHidden {
 public:
  // The word of a check that was stopped before it knew anything: mode 2,
  // reason 18 ("operation canceled"), result 300 ("check interrupted").
  static std::uint32_t InterruptedCheckWord();

  // Becomes the application's main window, takes the activity and starts
  // it. Without one the run ends at once with the interrupted word.
  LauncherWndHidden(zm::platform::MessageLoop& loop, std::unique_ptr<Activity> activity,
                    std::function<void(std::uint32_t word)> storeTerminationCode);
  // Stops and deletes an activity that is still there.
  ~LauncherWndHidden();
  LauncherWndHidden(const LauncherWndHidden&) = delete;
  LauncherWndHidden& operator=(const LauncherWndHidden&) = delete;

  zm::platform::WindowRef Ref() const { return window_->Ref(); }
  // Runs once, when the window has closed.
  void SetOnDestroyed(std::function<void()> onDestroyed) { onDestroyed_ = std::move(onDestroyed); }

  // Stops the check, keeps the word (a 0 only while none is kept) and
  // closes the window.
  void OnCloseLauncher(std::uint32_t code);

 private:
  void pvt_WndProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

  std::unique_ptr<Activity> activity_;
  std::function<void(std::uint32_t)> storeTerminationCode_;
  std::function<void()> onDestroyed_;
  bool destroyed_ = false;
  bool wordStored_ = false;
  std::unique_ptr<zm::platform::MessageWindow> window_;
};
