#pragma once
// Opening a folder in the desktop's file manager ("xdg-open" with the
// folder as its one argument; no shell reads it).

#include <functional>

#include "Base/Text/String.h"

// True when the opener started; otherwise the error line "Failed to open
// folder" with the reason.
bool ShellOpenFolder(const zm::String& folder);

// Folders go to the opener instead of the desktop; an empty one restores it.
void SetFolderOpenerForTesting(std::function<void(const zm::String& folder)> opener);
