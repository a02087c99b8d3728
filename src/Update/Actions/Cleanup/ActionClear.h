#pragma once
// Empties the update work area at the start of an update: every path given
// is deleted with everything below it. Each deletion is tried once; what
// cannot be deleted is logged and left.

#include "Base/Text/String.h"
#include "Update/Actions/Cleanup/ActionClearFiles.h"

class ActionClearTempFiles : public ActionClearFiles {
 public:
  explicit ActionClearTempFiles(zm::String name);

 private:
  static void pvt_Work(ClearFilesWork& work, const WorkerStop& stop);
};
