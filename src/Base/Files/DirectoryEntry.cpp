/*
 * Describes folder entries by lstat, so a symbolic link is seen as itself, and widens modes before
 * an entry is changed. ListFolder builds each path and passes it to FindEntry, while
 * ClearEntryAttributes first has AllowChangesInFolderOf open up the holding folder. Failures are
 * reported through errno.
 */
#include "Base/Files/DirectoryEntry.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zm::utils {

bool FindEntry(const std::string& path, DirectoryEntry& entry) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  entry.path = path;
  entry.isLink = S_ISLNK(info.st_mode);
  entry.isFolder = S_ISDIR(info.st_mode);
  return true;
}

bool ListFolder(const std::string& folder, std::vector<DirectoryEntry>& entries) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  errno = 0;
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") {
      DirectoryEntry entry;
      if (FindEntry(folder == "/" ? "/" + name : folder + "/" + name, entry)) entries.push_back(entry);
    }
    // readdir returns null both at the end and on failure, and only errno tells them apart;
    // FindEntry may have set it for an entry that vanished meanwhile.
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  errno = error;
  return error == 0;
}

void AllowChangesInFolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return;
  const mode_t wanted = (info.st_mode | S_IWUSR | S_IXUSR) & 07777;
  // A failure here shows as the failure of the change itself.
  if ((info.st_mode & 07777) != wanted) ::chmod(folder.c_str(), wanted);
}

bool ClearEntryAttributes(const DirectoryEntry& entry) {
  AllowChangesInFolderOf(entry.path);
  // chmod follows links, so going on would change the target's mode.
  if (entry.isLink) return true;
  struct stat info {};
  if (::lstat(entry.path.c_str(), &info) != 0) return false;
  const mode_t wanted = (info.st_mode | (entry.isFolder ? S_IRWXU : S_IWUSR)) & 07777;
  return (info.st_mode & 07777) == wanted || ::chmod(entry.path.c_str(), wanted) == 0;
}

}  // namespace zm::utils
