// The self-update at start (the version commit and the file swaps), the
// rights on the working folder, the installation record and the tray
// updater's request at the end of the start.

#include <vector>

#include "Base/Files/FileInfo.h"
#include "Base/Files/FolderAccess.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Base/Process/ProcessOwner.h"
#include "Base/Process/Rights.h"
#include "Base/Process/Sha1.h"
#include "Base/Process/TrayCommands.h"
#include "Content/Config/LauncherInfo.h"
#include "Launcher/App/LauncherApp.h"
#include "Launcher/App/LauncherWnd.h"
#include "Launcher/App/SelfUpdate/ReplaceWithUpdateFile.h"
#include "Launcher/System/TrayControl.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Registry/Registry.h"
#include "Update/Notices/LauncherRequests.h"

using zm::String;
using zm::utils::LauncherInfoSingle;
using zm::utils::LauncherPaths;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

constexpr wchar_t kAppsKey[] = L"Software\\Velmora\\Launcher\\Apps\\sorvo";

// The SHA-1 text of the folder's UTF-16LE units, without terminator.
std::string FolderHash(const String& folder) {
  std::vector<std::uint8_t> bytes;
  for (const wchar_t unit : folder) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
  }
  return zm::utils::Sha1Hex(bytes.data(), bytes.size());
}

}  // namespace

bool ZMLauncherApp::CheckElevation() {
  if (zm::utils::CanAccessCurrentDirectory()) return true;
  // There is no elevated relaunch here: the start ends, saying why.
  const String folder = LauncherPaths::Instance().GetPaths().GetWorkingDir();
  WriteLog(LOG_ERROR, String::Format(L"The working folder cannot be written: %s%s", folder,
                                     zm::utils::IsUserAdmin() ? L"" : L" (no elevation is available here)"));
  ZMLauncherWnd::ShowNativeCriticalErrorBox(ZMLauncherWnd::LocalizedText(L"APP_ERROR_FILE_IO") + L"\r\n" + folder,
                                            true);
  return false;
}

void ZMLauncherApp::RepairInternetZones() {
  // The browser here keeps no zone settings that could break.
}

void ZMLauncherApp::RegisterAppPath() {
  const String folder = LauncherPaths::Instance().GetPaths().GetWorkingDir();
  zm::platform::RegistryKey key;
  zm::platform::SystemError error;
  using namespace zm::platform::reg;
  if (!key.Create(kAppsKey, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &error)) {
    WriteLog(LOG_WARNING, String::Format(L"Unable to create record (path: %s) in registry. Error: %S.", kAppsKey,
                                         error.text));
    return;
  }
  const String name(FolderHash(folder).c_str());
  if (!key.SetValue(name, zm::platform::RegistryValue::Text(folder), &error)) {
    WriteLog(LOG_WARNING, String::Format(L"Unable to set string value (%s : %s) in registry on path: %s. Error: %S.",
                                         name, folder, kAppsKey, error.text));
  }
}

void ZMLauncherApp::CommitVersion() {
  const String version = bootstrap_.CommitVersion();
  if (version.empty()) return;
  auto config = LauncherInfoSingle::Instance();
  const String part = config->GetContent().GetSystemPartName();
  WriteLog(LOG_INFO, String::Format(L"Commit launcher version: version=\"%s\"", config->GetPartVersion(part)));
  config->SetPartVersion(part, version);
}

bool ZMLauncherApp::pvt_SwapPendingFiles(bool& trayReplaced) {
  trayReplaced = false;
  {
    auto config = LauncherInfoSingle::Instance();
    if (!config->settings.GetOptions().HasAll(zm::utils::INSTALL_MODE_APPLY_UPDATES) && !commandLine_.Has(L"-commit")) {
      return true;
    }
  }
  auto& paths = LauncherPaths::Instance().GetPaths();
  // The files as this system names them ("7z.dll" is "7z.so").
  const auto native = [](const wchar_t* path) {
    return String(zm::platform::NativeFileName(String(path).ToUtf8()).c_str());
  };
  return ReplaceWithUpdateFile(native(paths.GetZipDllFilePath()), paths.GetZipDllFile(), nullptr) &&
         ReplaceWithUpdateFile(native(paths.GetLauncherTrayFilePath()), paths.GetLauncherTrayFile(), &trayReplaced);
}

void ZMLauncherApp::ProcessTrayOperations(bool trayReplaced) {
  String reason;
  if (!CheckProcessOwner(&reason)) {
    WriteLog(LOG_WARNING, String::Format(L"Tray operations not allowed. %s", reason));
    return;
  }
  UpdateTrayStartup();
  bool displayAutoUpdate = true;
  {
    auto config = LauncherInfoSingle::Instance();
    displayAutoUpdate = config->settings.GetDisplayAutoUpdate() == zm::utils::DISPLAY_AUTO_UPDATE_SHOW;
  }
  if (!displayAutoUpdate) {
    bool isFolder = false;
    if (!zm::utils::SysPathExists(TrayProgramPath().c_str(), &isFolder) || isFolder) return;
  }
  const String extra = trayReplaced ? String(L"-upgraded") : String();
  const bool restarted = commandLine_.Has(L"-commit") || commandLine_.Has(L"-restart");
  const wchar_t* command = restarted ? static_cast<const wchar_t*>(zm::ipc::kTrayCommandSync)
                                     : static_cast<const wchar_t*>(zm::ipc::kTrayCommandNotifyStarted);
  SendTrayRequest(command, static_cast<std::uint32_t>(runMode_), extra);
}

void ZMLauncherApp::LinkTrayRequests() {
  const auto mode = static_cast<std::uint32_t>(runMode_);
  TrayRequestHandlers handlers;
  handlers.checkProcessOwner = [] { return CheckProcessOwner(nullptr); };
  handlers.send = [mode](const String& command, const String& extra) { SendTrayRequest(command, mode, extra); };
  SetTrayRequestHandlers(std::move(handlers));
}
