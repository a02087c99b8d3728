#include "Update/Actions/Cleanup/ActionClear.h"

#include <vector>

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Log/Log.h"

namespace {

void QueueAll(void* user, const ClearFilesPath& path) {
  auto& [queue, work] = *static_cast<std::pair<std::vector<ClearFilesPath>*, ClearFilesWork*>*>(user);
  queue->push_back(path);
  work->AddQueued();
}

}  // namespace

ActionClearTempFiles::ActionClearTempFiles(zm::String name) : ActionClearFiles(std::move(name), pvt_Work) {}

void ActionClearTempFiles::pvt_Work(ClearFilesWork& work, const WorkerStop& stop) {
  std::vector<ClearFilesPath> queue;
  std::pair<std::vector<ClearFilesPath>*, ClearFilesWork*> visit{&queue, &work};
  for (const zm::String& folder : work.folders) {
    try {
      if (!Scan(folder, stop, work, QueueAll, &visit)) return;
    } catch (const zm::Exception& error) {
      zm::utils::WriteLog(zm::utils::LOG_ERROR, zm::String::Format(L"%s: %s", error.What(), error.Message()));
      return;
    }
  }
  // The scan lists parents before their content; deleting in the opposite
  // order leaves each folder empty by the time its turn comes, so every
  // deletion is of a single entry reached without a link.
  for (auto path = queue.rbegin(); path != queue.rend(); ++path) {
    if (IsStopped(stop)) return;
    try {
      if (zm::utils::DeleteBeneath(path->root, path->relative)) work.AddDone();
    } catch (const zm::Exception& error) {
      zm::utils::WriteLog(zm::utils::LOG_WARNING,
                          zm::String::Format(L"clear temp: delete: file=\"%s\", what=\"%s\", msg=\"%s\"", path->full,
                                             error.What(), error.Message()));
    }
  }
}
