#pragma once
// The update data folder ("UpdatesData" in the working folder) as an
// update's first clean-up leaves it: only the folders of the game's parts
// stay, the game folder's lock file, and an empty "temp" folder for the
// extraction.

class ActionClearTempFiles;

namespace update_cleanup {

// Hands every entry of the folder that is neither a part's folder nor the
// game folder's lock to the action; a folder that cannot be listed adds
// nothing.
void AddTempFolders(ActionClearTempFiles& action);
// A failure is logged and skipped.
void CreateTempFolder();

}  // namespace update_cleanup
