#pragma once
// The tray updater's built-in settings, one record per process. Only the
// command-line parser changes a field at run time (started_without_caller);
// every other value is fixed here and has no outside source.

#include <cstdint>

#include "Base/Text/String.h"

class TraySettings {
 public:
  // Made on first use.
  static TraySettings& Instance();

  // The request came without a caller pid: a new registration waits its
  // first-check period instead of the check period.
  bool started_without_caller = false;
  // This build's generation in the host record and the hand-over comparison.
  std::int32_t generation = 500;
  // Seconds between tests for running game processes while operations wait.
  std::int32_t idle_check_period = 10;
  bool fix_dialog_font = true;
  // The menu shows "Dump state" and "Open host location".
  bool debug_menu_items = false;
  // Seconds the installation alert counts down before the update starts.
  std::int32_t alert_countdown = 60;
  // An installation waits for the user's acceptance.
  bool install_confirmation = true;
  bool about_menu_item = true;
  std::int32_t about_list_limit = 5;
  bool log_app_state = false;
  bool log_bad_messages = false;
  bool log_filtered_messages = false;
  // An additional log file written by every instance.
  zm::String shared_log_path;
  bool shared_log = false;
};
