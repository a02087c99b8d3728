#include "Launcher/App/SelfUpdate/ReplaceWithUpdateFile.h"

#include <sys/stat.h>

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Files/UniqueNameGenerator.h"
#include "Base/Log/Log.h"
#include "Launcher/App/Startup/StartupBoxes.h"

using zm::String;
using zm::utils::WriteLog;

unsigned FileModeOf(const String& path) {
  struct stat info {};
  // Not through a link: only a plain file hands on or takes its bits.
  if (::lstat(path.ToUtf8().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return info.st_mode & 07777;
}

void CarryFileMode(const String& path, unsigned mode) {
  // What either file allowed: a program that cannot be started shows at
  // its next start, so a failure here does not fail the swap.
  const unsigned own = FileModeOf(path);
  if (mode != 0 && own != 0 && (own | mode) != own) ::chmod(path.ToUtf8().c_str(), static_cast<mode_t>(own | mode));
}

bool ReplaceWithUpdateFile(const String& path, const String& name, bool* replaced, StartupBoxes& boxes) {
  if (replaced) *replaced = false;
  const String pending = path + L".update";
  bool isFolder = false;
  if (!zm::utils::SysPathExists(pending.c_str(), &isFolder) || isFolder) return true;
  WriteLog(zm::utils::LOG_INFO, String::Format(L"Replace \"%s\" with \"%s.update\"", name, name));
  const unsigned mode = FileModeOf(path);
  try {
    if (zm::utils::SysPathExists(path.c_str(), &isFolder) && !isFolder) {
      const String killme = path + zm::utils::UniqueNameGenerator::Instance().MakeKillmeSuffix();
      zm::utils::RenameFileSafe(path.c_str(), killme.c_str());
    }
    zm::utils::RenameFileSafe(pending.c_str(), path.c_str());
    CarryFileMode(path, mode);
  } catch (const zm::SysException& e) {
    WriteLog(zm::utils::LOG_ERROR, String::Format(L"%s: %s", e.What(), e.Message()));
    boxes.ShowCriticalError(
        String::Format(L"(%d) \"%s\"", static_cast<std::int32_t>(e.GetErrorCode()), e.GetSystemText()), true);
    return false;
  }
  if (replaced) *replaced = true;
  return true;
}
