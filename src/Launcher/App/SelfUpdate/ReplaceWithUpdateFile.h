#pragma once
// Swaps a file the running launcher cannot replace itself (the 7-Zip
// library, the tray updater program) for its pending "<path>.update" copy
// that a self-update left beside it. The replaced file stays under a
// ".killme" name until a clean-up removes it.

#include "Base/Text/String.h"

class StartupBoxes;

// True when there was nothing to swap or the swap was made (replaced then
// set); false after a failure that was logged and shown in boxes.
bool ReplaceWithUpdateFile(const zm::String& path, const zm::String& name, bool* replaced, StartupBoxes& boxes);

// The access bits of the plain file at path, for CarryFileMode; 0 for a
// link, a folder or a file that cannot be read.
unsigned FileModeOf(const zm::String& path);
// Adds to the file at path the access bits of the file it replaced (mode
// from FileModeOf; 0 does nothing): archives do not keep the program bit,
// and a launcher or tray program that lost it could not be started.
void CarryFileMode(const zm::String& path, unsigned mode);
