#pragma once
// The new launcher instance a restart starts: with "-session_id" and
// "-restart", or "-commit <version>" after a self-update, whose pending
// launcher file it first swaps in and whose "apply_updates" it saves.

#include <string>
#include <vector>

#include "Base/Text/String.h"

// The new instance's arguments: "-session_id <id>", then "-restart" when
// version is empty, else "-commit <version>", then "-background" in the
// background mode.
std::vector<std::string> MakeRestartArguments(const std::string& sessionId, const zm::String& version,
                                              bool background);

// With apply swaps in the pending launcher file ("<launcher>.update", the
// running file kept as ".killme") and sets "apply_updates" in the saved
// configuration; then starts the launcher by its path. False after a
// failure, which is logged.
bool StartRestartedInstance(bool apply, const zm::String& version, bool background);
