/*
 * Deletes what a patch's service file lists from the game folder. MakeCleaning takes the relative
 * paths in list order and hands each to DeleteListedPath, which works down through folders and
 * removes children before their parent. Failures are logged and do not reach the caller.
 * RemoveServiceFile is a separate call because the list is read from the same ServiceXml object.
 */
#include "Update/Actions/Install/Steps/InstallCleaning.h"

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/DirectoryEntry.h"
#include "Base/Files/NativePath.h"
#include "Base/Files/RelativePath.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Log/Log.h"

namespace install {
namespace {

// A folder goes with everything below it; a link is deleted as itself.
void DeleteListedPath(const zm::String& root, const zm::String& relative) {
  zm::utils::BeneathEntry entry;
  // A path the query does not report is passed over without an error.
  if (!zm::utils::QueryBeneath(root, relative, &entry)) return;
  if (entry.kind == zm::utils::BeneathKind::Folder) {
    // The listing only names what to delete; each delete goes beneath the root.
    std::vector<zm::utils::DirectoryEntry> children;
    // The full path serves only the listing. If listing fails, the folder's own delete below is
    // still tried.
    if (zm::utils::ListFolder(zm::utils::ToNativePath(zm::utils::JoinPath(root, relative)), children)) {
      for (const zm::utils::DirectoryEntry& child : children) {
        // The child stays relative to the root: "data/old" with child "a.txt" becomes
        // "data/old/a.txt".
        DeleteListedPath(root, relative + L"/" + zm::utils::FromNativePath(zm::utils::NamePart(child.path)));
      }
    }
  }
  zm::utils::DeletePathBeneathSafe(root, relative);
}

}  // namespace

bool MakeCleaning(const zm::ServiceXml& service, const zm::String& gameFolder, StepReporting& reporting) {
  const int count = service.GetFilesToDeleteCount();
  if (count == 0) return true;
  zm::utils::WriteLog(zm::utils::LOG_INFO,
                      zm::String::Format(L"Make cleaning, service file path: %s", service.GetServiceFilePath()));
  InstallProgress& progress = reporting.progress;
  progress.SetSource(InstallProgress::SOURCE_CLEAR);
  progress.SetStepProgress({1}, count);
  for (int i = 0; i < count; ++i) {
    // Asked between listed paths only, so a folder already begun is worked through first. A stop
    // is not a failure, hence true.
    if (reporting.IsStopRequested()) {
      zm::utils::WriteLog(zm::utils::LOG_INFO, L"Cleaning aborted");
      return true;
    }
    const zm::String relative = service.GetFileToDelete(i);
    // The try sits inside the loop: an exception deep in a listed folder gives up the rest of that
    // folder, and the next listed path still gets its turn.
    try {
      DeleteListedPath(gameFolder, relative);
    } catch (const zm::Exception& failure) {
      zm::utils::WriteLog(zm::utils::LOG_WARNING,
                          zm::String::Format(L"Can't remove file: path: %s; message: %s",
                                             zm::utils::JoinPath(gameFolder, relative), failure.Message()));
    }
    progress.SetStepFraction(0, static_cast<float>(i) / static_cast<float>(count));
  }
  zm::utils::WriteLog(zm::utils::LOG_INFO, L"Cleaning finished");
  return true;
}

void RemoveServiceFile(const zm::ServiceXml& service) {
  const zm::String path = service.GetServiceFilePath();
  try {
    zm::utils::KillFileSafe(path.c_str());
  } catch (const zm::Exception& failure) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING, zm::String::Format(L"Can't remove service file: path: %s; message: %s",
                                                                   path, failure.Message()));
  }
}

}  // namespace install
