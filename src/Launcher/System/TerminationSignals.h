#pragma once
// The system asks the launcher to end (the session logs out, someone stops
// the process): SIGTERM, SIGINT and SIGHUP close the main window as any
// other close does, with the close reason "process terminated", so the
// exit word still tells what happened. Before there is a main window the
// process ends at once with that reason.

#include <cstdint>

// Installs the handlers once; later calls do nothing.
void WatchTerminationSignals();
// The run mode the word of an immediate end carries.
void SetTerminationSignalMode(std::uint32_t mode);
