/*
 * Walks the folder with opendir and readdir and keeps an entry only when it passes the name tests
 * and is a regular file. The name tests come first, so the file system is asked only about names
 * that already match.
 */
#include "Update/Actions/Install/Plugins/UpdaterPluginFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "Base/Files/NativePath.h"
#include "Base/Files/RelativePath.h"
#include "Platform/Files/NativeFileName.h"

namespace {

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool IsUpdaterPluginName(const zm::String& name, const zm::String& partName) {
  const std::string pattern =
      zm::platform::NativeFileName(zm::String::Format(L"zm_*_%s_patch.dll", partName).ToUtf8());
  // The pattern splits at its '*'. For part "game" mapped to "zm_*_game_patch.so", prefix is "zm_"
  // and suffix is "_game_patch.so".
  const std::size_t star = pattern.find('*');
  const zm::String prefix(pattern.substr(0, star).c_str());
  const zm::String suffix(pattern.substr(star + 1).c_str());
  // The length test keeps prefix and suffix from overlapping and name.size() - suffix.size() from
  // wrapping below zero.
  return name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::map<zm::String, zm::String> FindUpdaterPlugins(const zm::String& folder, const zm::String& partName) {
  std::map<zm::String, zm::String> found;
  const std::string native = zm::utils::ToNativePath(folder);
  const std::unique_ptr<DIR, DirClose> dir(::opendir(native.c_str()));
  if (!dir) return found;
  while (const dirent* item = ::readdir(dir.get())) {
    const zm::String name = zm::utils::FromNativePath(item->d_name);
    if (!zm::utils::IsPlainFileName(name) || !IsUpdaterPluginName(name, partName)) continue;
    struct stat info {};
    // The entry itself is examined, not what a link points to, so S_ISREG fails for links. An
    // entry deleted since readdir is skipped too.
    if (::fstatat(::dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    found[zm::utils::JoinPath(folder, name)] = name;
  }
  return found;
}
