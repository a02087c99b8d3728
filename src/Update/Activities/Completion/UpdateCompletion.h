#pragma once
// How a whole update ends on the page and in the configuration: the result
// line, the game's client looked for, the launch counted, and the tray
// updater told of an automatic update that succeeded.

namespace update_completion {

// Posts the result: complete when the run installed anything, else no
// patches. True when nothing was installed and the migration mode is on:
// the run then ends with the migration notice instead.
bool PostResult(bool installedInRun);
// The migration notice; the system part's version becomes unknown.
void CheckMigration();
// The end of a run that is not a migration.
void Finish();

}  // namespace update_completion
