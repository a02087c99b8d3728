/*
 * Finds the tray program through the launcher's paths, starts it with requests, and adds it to or
 * removes it from the log-on programs as the auto-update setting says.
 */
#include "Launcher/System/TrayControl.h"

#include <unistd.h>

#include "Base/Files/LauncherPaths.h"
#include "Base/Process/TrayRequest.h"
#include "Base/Process/TrayStartup.h"
#include "Content/Config/LauncherInfo.h"
#include "Platform/Files/NativeFileName.h"

using zm::String;

String TrayProgramPath() {
  const wchar_t* path = zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherTrayFilePath();
  // A null path becomes empty text first. The result is the native file name, since
  // SendTrayRequest starts the program by it.
  return String(zm::platform::NativeFileName(String(path ? path : L"").ToUtf8()).c_str());
}

zm::win32::HRESULT SendTrayRequest(const String& command, std::uint32_t callerMode, const String& extra) {
  return StartTrayRequest(TrayProgramPath(), 1, command, static_cast<std::uint32_t>(::getpid()), callerMode, 0, extra);
}

zm::win32::HRESULT UpdateTrayStartup() {
  std::uint32_t type = 0;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    type = config->settings.GetAutoUpdateType();
  }
  // The value keeps the installation's own name of the program; the
  // autostart entry maps it to the file.
  const wchar_t* path = zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherTrayFilePath();
  const String tray(path ? path : L"");
  // Only the disabled setting removes the entry; any other value, even one not known here, adds
  // it.
  return type == zm::utils::AUTO_UPDATE_DISABLED ? RemoveTrayFromStartup(tray) : AddTrayToStartup(tray);
}
