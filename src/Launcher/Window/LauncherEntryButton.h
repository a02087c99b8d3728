#pragma once
// The task-list button on a Linux desktop: the launcher-entry signal that
// docks and task lists read, keyed by the launcher's desktop entry. The
// docks have no colours for the states, so a state becomes whether the
// progress shows and whether the icon asks for attention.

#include <memory>

#include "Launcher/Window/TaskbarButton.h"
#include "Platform/Desktop/LauncherEntry.h"

class LauncherEntryButton final : public TaskbarButton {
 public:
  // Connects on the calling thread's main context; a desktop without a
  // session bus is logged and the button then shows nothing.
  LauncherEntryButton();

  void SetProgressState(ProgressState state) override;
  void SetProgressValue(std::int32_t percent) override;

 private:
  zm::platform::LauncherEntry entry_;
};

// The button of the program's desktop.
std::unique_ptr<TaskbarButton> CreateDesktopTaskbarButton();
