#pragma once
// The launcher replaces itself: a new instance starts with "-session_id"
// and "-restart" (or "-commit <version>" after a self-update), this one
// releases its instance mutexes, which the new one waits for, and closes.

#include <functional>
#include <string>
#include <vector>

#include "Base/Text/String.h"

// The new instance's arguments: "-session_id <id>", then "-restart" when
// version is empty, else "-commit <version>", then "-background" in the
// background mode.
std::vector<std::string> MakeRestartArguments(const std::string& sessionId, const zm::String& version,
                                              bool background);

// On the UI thread. Logs "Restarting...", has deleteActivities stop and
// delete every activity, then with apply swaps in the pending launcher file
// ("<launcher>.update", the running file kept as ".killme") and sets
// "apply_updates" in the saved configuration, and starts the new instance.
// Success: the termination reason is "self restart", the application has
// shut down (log closed, mutexes released) and the main window is asked to
// close. Failure: logged, and the page shows the failed launcher update.
// False only after that failure with the main window still there: the
// caller then registers a fresh update activity, not started, for Retry.
bool RestartLauncher(bool apply, const wchar_t* version, const std::function<void()>& deleteActivities);
