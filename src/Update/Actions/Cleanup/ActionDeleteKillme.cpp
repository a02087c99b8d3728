/*
 * Sweeps the launcher's working folder on a lowest-priority worker for leftover patch files.
 * Collect walks the tree and lists what IsListed accepts, and DeleteListed removes those files
 * only after the walk has ended, so the folders do not change under it. Both look at the stop
 * signal before each entry. OnRun starts the worker once and sets done when it has ended, whether
 * or not files could be deleted.
 */
#include "Update/Actions/Cleanup/ActionDeleteKillme.h"

#include <sys/stat.h>

#include <exception>
#include <optional>
#include <utility>

#include "Base/Errors/ErrorText.h"
#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/DirectoryEntry.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Files/NativePath.h"
#include "Base/Log/Log.h"
#include "Engines/Keldiff/KeldiffObject.h"

namespace {

// Lives on the worker's stack for one sweep, as stop is a reference to the worker's signal. root
// and listed hold native paths, packages and extensions the wide form that IsListed compares.
struct Sweep {
  const WorkerStop& stop;
  std::string root;
  zm::String packages;
  std::vector<zm::String> extensions;
  std::vector<std::string> listed;
};

bool IsListed(const Sweep& sweep, const zm::String& path) {
  // A .killme file counts anywhere under the root, but a file with a diff extension only by its
  // place under packages, so the same extension elsewhere in the working folder is left alone.
  if (path.EndsWith(L".killme")) return true;
  if (path.compare(0, sweep.packages.size(), sweep.packages) != 0) return false;
  for (const zm::String& extension : sweep.extensions) {
    if (path.EndsWith(extension)) return true;
  }
  return false;
}

void Collect(Sweep& sweep, const std::string& folder) {
  std::vector<zm::utils::DirectoryEntry> entries;
  // A folder that cannot be listed is passed over, and the walk goes on with its siblings.
  if (!zm::utils::ListFolder(folder, entries)) return;
  for (const zm::utils::DirectoryEntry& entry : entries) {
    if (sweep.stop.IsSet()) return;
    // Dot names are this platform's hidden entries; links lead nowhere we sweep.
    if (zm::utils::NamePart(entry.path).rfind('.', 0) == 0 || entry.isLink) continue;
    if (entry.isFolder) {
      Collect(sweep, entry.path);
      continue;
    }
    struct stat status {};
    // Uses lstat so that a link is judged as itself and not by its target. Empty files are passed
    // over, even those named .killme.
    if (::lstat(entry.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) continue;
    if (IsListed(sweep, zm::utils::FromNativePath(entry.path))) sweep.listed.push_back(entry.path);
  }
}

void DeleteListed(const Sweep& sweep) {
  const zm::String root = zm::utils::FromNativePath(sweep.root);
  for (const std::string& native : sweep.listed) {
    if (sweep.stop.IsSet()) return;
    const zm::String path = zm::utils::FromNativePath(native);
    try {
      // DeleteBeneath wants the path relative to root, so root and the slash after it are cut off:
      // with root /g, /g/res/a.killme becomes res/a.killme.
      zm::utils::DeleteBeneath(root, path.substr(root.size() + 1));
    } catch (const zm::SysException& error) {
      zm::utils::WriteLog(zm::utils::LOG_INFO,
                          zm::String::Format(L"Unable to delete killme file while cleanup task: [%s]. Reason: [%s] ",
                                             path, zm::utils::GetSystemErrorText(error.GetErrorCode())));
    }
  }
}

}  // namespace

ActionDeleteKillme::ActionDeleteKillme(zm::String name) : Action(std::move(name)) {}

ActionDeleteKillme::~ActionDeleteKillme() { worker_.Stop(std::nullopt); }

std::vector<zm::String> ActionDeleteKillme::GetDecodableDiffExtensions() {
  // The diff library's own list, as its exported getValidDecodeExtList gives it.
  return std::vector<zm::String>(keldiff::kDecodeExtensions,
                                 keldiff::kDecodeExtensions + keldiff::kDecodeExtensionCount);
}

void ActionDeleteKillme::OnRun() {
  if (IsDone()) return;
  if (!worker_.IsStarted()) {
    // The path is copied into a string here and captured by value, so the worker needs neither the
    // action nor the path object. A null folder becomes an empty root.
    const wchar_t* folder = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc();
    const zm::String root(folder ? folder : L"");
    worker_.Start([root](const WorkerStop& stop) { pvt_Work(root, stop); }, ActionWorker::Priority::Lowest);
  }
  if (worker_.WaitEnded(1)) SetDone();
}

void ActionDeleteKillme::pvt_Work(const zm::String& root, const WorkerStop& stop) {
  try {
    Sweep sweep{stop, zm::utils::ToNativePath(root), zm::String(), GetDecodableDiffExtensions(), {}};
    sweep.packages = zm::utils::FromNativePath(sweep.root) + L"/res/packages";
    // Without a working folder there is nothing to sweep, and the worker ends at once.
    if (root.empty()) return;
    Collect(sweep, sweep.root);
    DeleteListed(sweep);
  } catch (const zm::SysException& error) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING, zm::String::Format(L"Deleting .killme files. [%s]", error.What()));
  } catch (const std::exception& error) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING, zm::String::Format(L"Deleting .killme files. [%S]", error.what()));
  } catch (...) {
    // Exceptions of any type stop at this function with a warning, so a failed sweep ends the
    // worker's body like a finished one.
    zm::utils::WriteLog(zm::utils::LOG_WARNING, L"Deleting .killme files unexpected error");
  }
}
