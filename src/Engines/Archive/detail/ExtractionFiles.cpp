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
#include "Platform/WindowsErrors.h"

namespace zm::archive::detail {
namespace {

String Child(const String& relative, const std::string& name) { return relative + L'/' + String(name.c_str()); }

void DeleteTree(const String& root, const String& relative) {
  // The listing only names what to delete; each delete goes beneath the root.
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(utils::ToNativePath(utils::JoinPath(root, relative)), error), end;
       !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  for (const std::string& name : names) {
    utils::BeneathEntry entry;
    if (!utils::QueryBeneath(root, Child(relative, name), &entry)) continue;
    if (entry.kind == utils::BeneathKind::Folder) {
      DeleteTree(root, Child(relative, name));
    } else {
      utils::DeleteBeneath(root, Child(relative, name));
    }
  }
  utils::DeleteBeneath(root, relative);
}

void CopyContent(const platform::FileDescriptor& in, const platform::FileDescriptor& out, const String& fromRoot,
                 const String& fromRelative, const String& toRoot, const String& toRelative) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ZM_THROW_SYSFO(platform::SystemError::FromErrno(errno), utils::SFO_MOVE_FILE, utils::JoinPath(fromRoot, fromRelative),
                     utils::JoinPath(toRoot, toRelative));
    }
    if (got == 0) return;
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(out.get(), buffer.data() + written, static_cast<std::size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ZM_THROW_SYSFO(platform::SystemError::FromErrno(put < 0 ? errno : ENOSPC), utils::SFO_MOVE_FILE,
                       utils::JoinPath(fromRoot, fromRelative), utils::JoinPath(toRoot, toRelative));
      }
      written += put;
    }
  }
}

// Copies a file between two roots, for a move across file systems. A copy
// that fails (a full disk) leaves no part of the file at the target.
void CopyBetweenRoots(const String& fromRoot, const String& fromRelative, const String& toRoot,
                      const String& toRelative) {
  const platform::FileDescriptor in = utils::OpenBeneathForReading(fromRoot, fromRelative);
  platform::FileDescriptor out = utils::OpenBeneathForWriting(toRoot, toRelative);
  try {
    CopyContent(in, out, fromRoot, fromRelative, toRoot, toRelative);
  } catch (...) {
    out = platform::FileDescriptor();
    try {
      utils::DeleteBeneath(toRoot, toRelative);
    } catch (const Exception&) {
      // The copy's own failure is what the caller hears of.
    }
    throw;
  }
}

}  // namespace

String CommonFolder(const String& first, const String& second, String& firstRelative, String& secondRelative) {
  // Only whole components match: /a/bc and /a/b share /a.
  std::size_t common = 0;
  for (std::size_t i = 0; i < first.size() && i < second.size() && first[i] == second[i]; ++i) {
    if (first[i] == L'/') common = i;
  }
  // One path may hold the other.
  const auto holds = [](const String& outer, const String& inner) {
    return outer.size() <= inner.size() && inner.compare(0, outer.size(), outer) == 0 &&
           (inner.size() == outer.size() || inner[outer.size()] == L'/');
  };
  if (holds(first, second)) common = first.size();
  if (holds(second, first)) common = second.size();
  String folder = first.substr(0, common);
  firstRelative = first.size() > common ? first.substr(common + 1) : String();
  secondRelative = second.size() > common ? second.substr(common + 1) : String();
  if (folder.empty()) folder = L"/";
  return folder;
}

bool ExtractionPathExists(const String& root, const String& relative) {
  try {
    return utils::QueryBeneath(root, relative);
  } catch (const Exception&) {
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
    return true;
  } catch (const SysException& failure) {
    error = platform::SystemError{failure.GetErrorCode(), String(failure.GetSystemText()).ToUtf8()};
    return false;
  }
}

void MoveExtractionFile(const String& fromRoot, const String& fromRelative, const String& toRoot,
                        const String& toRelative) {
  String fromRest;
  String toRest;
  String rootFolder = fromRoot;
  rootFolder.TrimRight(L"/");
  String targetFolder = toRoot;
  targetFolder.TrimRight(L"/");
  const String common = CommonFolder(rootFolder, targetFolder, fromRest, toRest);
  const String from = fromRest.empty() ? fromRelative : fromRest + L'/' + fromRelative;
  const String to = toRest.empty() ? toRelative : toRest + L'/' + toRelative;
  try {
    utils::RenameBeneath(common, from, to);
  } catch (const SysException& failure) {
    if (failure.GetErrorCode() != win32::ERROR_NOT_SAME_DEVICE) throw;
    CopyBetweenRoots(fromRoot, fromRelative, toRoot, toRelative);
    utils::DeleteBeneath(fromRoot, fromRelative);
  }
}

bool SetExtractionFileMode(const String& root, const String& relative, std::uint32_t mode) {
  try {
    const platform::FileDescriptor file = utils::OpenBeneathForReading(root, relative);
    return ::fchmod(file.get(), static_cast<mode_t>(mode)) == 0;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace zm::archive::detail
