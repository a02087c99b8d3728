/*
 * Finds a command's number by its place in a table of names, so the table and the enum must keep
 * one order. Null and unknown names give -1.
 */
#include "Launcher/Page/LauncherPostCmdCreator.h"

#include <cwchar>

namespace {

// Indexed by LauncherPostCmdCreator::Command.
const wchar_t* const kCommandNames[] = {
    L"PCMD_ON_PLAY",           L"PCMD_ON_EXIT",           L"PCMD_ON_EXIT_YES",     L"PCMD_ON_CANCEL",
    L"PCMD_ON_CONTINUE",       L"PCMD_ON_RETRY",          L"PCMD_ON_MINIMIZE",     L"PCMD_ON_STARTDRAG",
    L"PCMD_ON_LOAD_LAUNCHER",  L"PCMD_ON_OPEN_URI",       L"PCMD_ON_OPEN_LOCAL_URI", L"PCMD_ON_MAILTO",
    L"PCMD_ON_CHANGE_OPTIONS", L"PCMD_ON_LAUNCH_INTEGRITY", L"PCMD_ON_OPEN_PORTS",   L"PCMD_INSTALL_ZMC",
};
// The build stops when a name is missing or extra, but two swapped names would pass and select the
// wrong command.
static_assert(sizeof kCommandNames / sizeof kCommandNames[0] == LauncherPostCmdCreator::PCMD_COUNT);

}  // namespace

std::int32_t LauncherPostCmdCreator::GetCommandIndex(const wchar_t* name) const {
  if (!name) return -1;
  for (std::int32_t i = 0; i < PCMD_COUNT; ++i)
    if (std::wcscmp(kCommandNames[i], name) == 0) return i;
  return -1;
}

const wchar_t* LauncherPostCmdCreator::GetPrefix() const { return L"tarrow_launcher:"; }
