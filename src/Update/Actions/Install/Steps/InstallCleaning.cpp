// The cleaning step of an installation: the game files a patch's service
// file lists are deleted, then the service file itself. Every listed name
// was validated when the service file was read, and reaches the game
// folder through the no-links helper.

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/DirectoryEntry.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Files/NativePath.h"
#include "Base/Files/RelativePath.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Log/Log.h"
#include "Update/Actions/Install/ActionInstall.h"

namespace install {
namespace {

// A folder goes with everything below it; a link is deleted as itself.
void DeleteListedPath(const zm::String& root, const zm::String& relative) {
  zm::utils::BeneathEntry entry;
  if (!zm::utils::QueryBeneath(root, relative, &entry)) return;
  if (entry.kind == zm::utils::BeneathKind::Folder) {
    // The listing only names what to delete; each delete goes beneath the root.
    std::vector<zm::utils::DirectoryEntry> children;
    if (zm::utils::ListFolder(zm::utils::ToNativePath(zm::utils::JoinPath(root, relative)), children)) {
      for (const zm::utils::DirectoryEntry& child : children) {
        DeleteListedPath(root, relative + L"/" + zm::utils::FromNativePath(zm::utils::NamePart(child.path)));
      }
    }
  }
  zm::utils::DeletePathBeneathSafe(root, relative);
}

}  // namespace

bool MakeCleaning(WorkerContext& context) {
  ActionInstall& action = context.action;
  const zm::ServiceXml& service = context.currentEntry->serviceFile;
  const int count = service.GetFilesToDeleteCount();
  if (count == 0) return true;
  zm::utils::WriteLog(zm::utils::LOG_INFO,
                      zm::String::Format(L"Make cleaning, service file path: %s", service.GetServiceFilePath()));
  action.pvt_SetProgressSource(ActionInstall::PROGRESS_SOURCE_CLEAR);
  action.pvt_SetStepProgress({1}, count);
  const zm::String gameFolder = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc();
  for (int i = 0; i < count; ++i) {
    if (context.IsStopRequested()) {
      zm::utils::WriteLog(zm::utils::LOG_INFO, L"Cleaning aborted");
      return true;
    }
    const zm::String relative = service.GetFileToDelete(i);
    try {
      DeleteListedPath(gameFolder, relative);
    } catch (const zm::Exception& failure) {
      zm::utils::WriteLog(zm::utils::LOG_WARNING,
                          zm::String::Format(L"Can't remove file: path: %s; message: %s",
                                             zm::utils::JoinPath(gameFolder, relative), failure.Message()));
    }
    action.pvt_SetStepFraction(0, static_cast<float>(i) / static_cast<float>(count));
  }
  zm::utils::WriteLog(zm::utils::LOG_INFO, L"Cleaning finished");
  return true;
}

void RemoveServiceFile(WorkerContext& context) {
  const zm::String path = context.currentEntry->serviceFile.GetServiceFilePath();
  try {
    zm::utils::KillFileSafe(path.c_str());
  } catch (const zm::Exception& failure) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING, zm::String::Format(L"Can't remove service file: path: %s; message: %s",
                                                                   path, failure.Message()));
  }
}

}  // namespace install
