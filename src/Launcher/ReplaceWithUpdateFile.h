#pragma once
// Swaps a file the running launcher cannot replace itself (the 7-Zip
// library, the tray updater program) for its pending "<path>.update" copy
// that a self-update left beside it. The replaced file stays under a
// ".killme" name until a clean-up removes it.

#include "Base/Text/String.h"

// True when there was nothing to swap or the swap was made (replaced then
// set); false after a failure that was logged and shown.
bool ReplaceWithUpdateFile(const zm::String& path, const zm::String& name, bool* replaced);
