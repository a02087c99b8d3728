/*
 * Creates, moves, deletes and sets modes of extracted files beneath a given root. Paths are passed
 * on as a root and a relative name, and the helpers resolve the name under that root at each step.
 * Failures leave in two ways: some functions turn them into a bool, the others let the exception
 * through to the caller.
 */
#include "Engines/Archive/detail/ExtractionFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "Base/Errors/SysFOException.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/FileOperations.h"
#include "Base/Files/NativePath.h"
#include "Base/Files/RelativePath.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::archive::detail {
namespace {

String Child(const String& relative, const std::string& name) { return relative + L'/' + String(name.c_str()); }

// Deletes depth first: the contents go before the folder itself, which has to be empty by then.
void DeleteTree(const String& root, const String& relative) {
  // The listing only names what to delete; each delete goes beneath the root.
  std::vector<std::string> names;
  // A listing error ends the loop without raising, so the names may be incomplete and the deletes
  // below work with those found so far.
  std::error_code error;
  for (std::filesystem::directory_iterator it(utils::ToNativePath(utils::JoinPath(root, relative)), error), end;
       !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  for (const std::string& name : names) {
    utils::BeneathEntry entry;
    // An entry that vanished since the listing is skipped.
    if (!utils::QueryBeneath(root, Child(relative, name), &entry)) continue;
    if (entry.kind == utils::BeneathKind::Folder) {
      DeleteTree(root, Child(relative, name));
    } else {
      utils::DeleteBeneath(root, Child(relative, name));
    }
  }
  utils::DeleteBeneath(root, relative);
}

}  // namespace

bool ExtractionPathExists(const String& root, const String& relative) {
  try {
    return utils::QueryBeneath(root, relative);
  } catch (const Exception&) {
    // A name that cannot be queried counts as present, so the caller does not take it for free.
    return true;
  }
}

void CreateExtractionFolders(const String& root, const String& relative) {
  // The root is a folder of ours: made as it is named.
  utils::SysCreateComplexFolder(root.c_str());
  if (!relative.empty()) utils::CreateFoldersBeneath(root, relative);
}

void KillExtractionPath(const String& root, const String& relative) {
  utils::BeneathEntry entry;
  if (!utils::QueryBeneath(root, relative, &entry)) return;
  if (entry.kind == utils::BeneathKind::Folder) {
    DeleteTree(root, relative);
  } else {
    utils::DeleteBeneath(root, relative);
  }
}

bool CreateExtractionFile(const String& root, const String& relative, platform::FileDescriptor& file,
                          platform::SystemError& error) {
  try {
    file = utils::OpenBeneathForWriting(root, relative, utils::BeneathWrite::Truncate);
    // Failures other than SysException are not turned into false; they pass to the caller.
    return true;
  } catch (const SysException& failure) {
    error = platform::SystemError{failure.GetErrorCode(), String(failure.GetSystemText()).ToUtf8()};
    return false;
  }
}

void MoveExtractionFile(const String& fromRoot, const String& fromRelative, const String& toRoot,
                        const String& toRelative) {
  utils::MoveBeneath(fromRoot, fromRelative, toRoot, toRelative);
}

bool SetExtractionFileMode(const String& root, const String& relative, std::uint32_t mode) {
  try {
    // The mode is set through the descriptor, so it reaches the very file that was opened, even if
    // the name is replaced meanwhile.
    const platform::FileDescriptor file = utils::OpenBeneathForReading(root, relative);
    return ::fchmod(file.get(), static_cast<mode_t>(mode)) == 0;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace zm::archive::detail
