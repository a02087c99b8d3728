#pragma once
// The commands that the launcher's page sends to its main window.

#include <cstdint>

#include "Launcher/Page/PostCmdCreator.h"

class LauncherPostCmdCreator : public zm::http::PostCmdCreator {
 public:
  // The numbers the main window dispatches on, in the order of the names.
  enum Command : std::int32_t {
    PCMD_ON_PLAY = 0,
    PCMD_ON_EXIT,
    PCMD_ON_EXIT_YES,
    PCMD_ON_CANCEL,
    PCMD_ON_CONTINUE,
    PCMD_ON_RETRY,
    PCMD_ON_MINIMIZE,
    PCMD_ON_STARTDRAG,
    PCMD_ON_LOAD_LAUNCHER,
    PCMD_ON_OPEN_URI,
    PCMD_ON_OPEN_LOCAL_URI,
    PCMD_ON_MAILTO,
    PCMD_ON_CHANGE_OPTIONS,
    PCMD_ON_LAUNCH_INTEGRITY,
    PCMD_ON_OPEN_PORTS,
    PCMD_INSTALL_ZMC,
    PCMD_COUNT
  };

  // Exact, case-sensitive comparison with the command names.
  std::int32_t GetCommandIndex(const wchar_t* name) const override;
  // "tarrow_launcher:"
  const wchar_t* GetPrefix() const override;
};
