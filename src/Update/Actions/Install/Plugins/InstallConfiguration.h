#pragma once
// The changes the install action and the updater plug-ins make to the
// launcher configuration. Each goes through the configuration's locked
// accessor for one short sequence.
// It lies with the plug-ins, below the install action, as both use it.

#include "Base/Text/String.h"

// Saves the configuration to its file; raises a zm::Exception when it
// cannot be written.
void SaveLauncherConfiguration();

// Adds (add) or removes the part's integrity option ("integrity_<part>")
// when the chain model knows the part, then saves when asked. Adding also
// tells the statistics that the check was not asked for by the user.
// Raises a zm::Exception when the save fails.
void SetPartIntegrityOption(const zm::String& part, bool add, bool save);

// Sets (apply) or clears "apply_updates", which makes the next start swap in
// the pending ".update" files, then saves when asked. Raises a
// zm::Exception when the save fails.
void SetApplyUpdatesOption(bool apply, bool save);
