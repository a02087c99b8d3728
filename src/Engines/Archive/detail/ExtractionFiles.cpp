#include "Engines/Archive/detail/ExtractionFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "Base/Files/FileOperations.h"
#include "Base/Files/NativePath.h"
#include "Base/Files/RelativePath.h"
#include "Base/Files/SafeFileOperations.h"

namespace zm::archive::detail {
namespace {

String Join(const String& root, const String& relative) { return utils::JoinPath(root, relative); }

}  // namespace

bool ExtractionPathExists(const String& root, const String& relative) {
  struct stat info {};
  return ::lstat(utils::ToNativePath(Join(root, relative)).c_str(), &info) == 0;
}

void CreateExtractionFolders(const String& root, const String& relative) {
  utils::SysCreateComplexFolder(Join(root, relative).c_str());
}

void KillExtractionPath(const String& root, const String& relative) {
  utils::KillFileSafe(Join(root, relative).c_str());
}

bool CreateExtractionFile(const String& root, const String& relative, platform::FileDescriptor& file,
                          platform::SystemError& error) {
  const int fd = ::open(utils::ToNativePath(Join(root, relative)).c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    error = platform::SystemError::FromErrno(errno);
    return false;
  }
  file.Reset(fd);
  return true;
}

void MoveExtractionFile(const String& fromRoot, const String& fromRelative, const String& toRoot,
                        const String& toRelative) {
  utils::MoveFileSafe(Join(fromRoot, fromRelative).c_str(), Join(toRoot, toRelative).c_str());
}

bool SetExtractionFileMode(const String& root, const String& relative, std::uint32_t mode) {
  const int fd = ::open(utils::ToNativePath(Join(root, relative)).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const platform::FileDescriptor file(fd);
  return ::fchmod(file.get(), static_cast<mode_t>(mode)) == 0;
}

}  // namespace zm::archive::detail
