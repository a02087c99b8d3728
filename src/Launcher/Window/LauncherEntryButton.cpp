#include "Launcher/Window/LauncherEntryButton.h"

#include <algorithm>

#include "Base/Log/Log.h"
#include "Base/Text/String.h"
#include "Launcher/System/LauncherDesktopId.h"

using zm::platform::LauncherEntryState;

namespace {

// What the docks read for a state, the progress unchanged.
LauncherEntryState Shown(TaskbarButton::ProgressState state, LauncherEntryState entry) {
  using ProgressState = TaskbarButton::ProgressState;
  switch (state) {
    case ProgressState::NoProgress:
      entry.progressVisible = false;
      entry.urgent = false;
      break;
    // No dock shows work of unknown amount: the bar stays where it was.
    case ProgressState::Indeterminate:
    case ProgressState::Normal:
      entry.progressVisible = true;
      entry.urgent = false;
      break;
    // Docks have no error colour; an icon that asks for attention is what
    // they can show.
    case ProgressState::Error:
      entry.progressVisible = true;
      entry.urgent = true;
      break;
  }
  return entry;
}

}  // namespace

LauncherEntryButton::LauncherEntryButton() : entry_(kLauncherDesktopId) {
  entry_.Connect([](const std::string& error) {
    if (error.empty()) return;
    zm::utils::WriteLog(zm::utils::LOG_WARNING,
                        zm::String::Format(L"The task list shows no progress: %S", error.c_str()));
  });
}

void LauncherEntryButton::SetProgressState(ProgressState state) { entry_.Update(Shown(state, entry_.State())); }

void LauncherEntryButton::SetProgressValue(std::int32_t percent) {
  LauncherEntryState entry = entry_.State();
  entry.progress = std::clamp(percent, 0, 100) / 100.0;
  entry_.Update(entry);
}

std::unique_ptr<TaskbarButton> CreateDesktopTaskbarButton() { return std::make_unique<LauncherEntryButton>(); }
