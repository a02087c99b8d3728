#pragma once
// The page's options dialog: every setting arrives at once, what differs
// from the configuration is stored and saved once, and the running
// launcher is brought in line: some settings apply at once, some restart
// the update, some need a new launcher process.

#include <cstdint>
#include <functional>

#include "Launcher/Page/PostCmd.h"

class ActivityHost;
class IdleAndRetryTimers;

class OptionsChange {
 public:
  // applyWindowScaling applies the configured window scale; runMode is the
  // application's run mode for the tray updater.
  OptionsChange(IdleAndRetryTimers& timers, ActivityHost& activities, std::function<void()> applyWindowScaling,
                std::function<std::uint32_t()> runMode);
  OptionsChange(const OptionsChange&) = delete;
  OptionsChange& operator=(const OptionsChange&) = delete;

  // The page's change-options command.
  void Apply(const zm::http::PostCmd& command);

 private:
  IdleAndRetryTimers& timers_;
  ActivityHost& activities_;
  std::function<void()> applyWindowScaling_;
  std::function<std::uint32_t()> runMode_;
};
