#pragma once
// The launcher replaces itself: a new instance starts with "-session_id"
// and "-restart" (or "-commit <version>" after a self-update), this one
// releases its instance mutexes, which the new one waits for, and closes.

#include <functional>

// On the UI thread. Logs "Restarting...", has deleteActivities stop and
// delete every activity, then starts the new instance (SelfUpdate/
// RestartedInstance.h: with apply after swapping in the pending launcher
// file and saving "apply_updates").
// Success: the termination reason is "self restart", the application has
// shut down (log closed, mutexes released) and the main window is asked to
// close. Failure: logged, and the page shows the failed launcher update.
// False only after that failure with the main window still there: the
// caller then registers a fresh update activity, not started, for Retry.
bool RestartLauncher(bool apply, const wchar_t* version, const std::function<void()>& deleteActivities);
