/*
 * Tells the tray updater that the launcher has started and gives the update work a way to send it
 * requests later. Both paths end in SendTrayRequest with the run mode as a number, and both use
 * CheckProcessOwner as the gate.
 */
#include "Launcher/App/SelfUpdate/TrayUpdaterLink.h"

#include "Base/Files/FileInfo.h"
#include "Base/Log/Log.h"
#include "Base/Process/ProcessOwner.h"
#include "Base/Process/TrayCommands.h"
#include "Content/Config/LauncherInfo.h"
#include "Launcher/System/TrayControl.h"
#include "Update/Notices/LauncherRequests.h"

using zm::String;
using zm::utils::LauncherInfoSingle;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

void TrayUpdaterLink::ProcessTrayOperations(RunMode mode, bool trayReplaced) {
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
  // A tray updater that is shown gets the note without this look at the disk; a hidden one gets it
  // only if its program exists as a file.
  if (!displayAutoUpdate) {
    bool isFolder = false;
    if (!zm::utils::SysPathExists(TrayProgramPath().c_str(), &isFolder) || isFolder) return;
  }
  const String extra = trayReplaced ? String(L"-upgraded") : String();
  const bool restarted = commandLine_.Has(L"-commit") || commandLine_.Has(L"-restart");
  // The casts give both branches the same pointer type, which the conditional needs.
  const wchar_t* command = restarted ? static_cast<const wchar_t*>(zm::ipc::kTrayCommandSync)
                                     : static_cast<const wchar_t*>(zm::ipc::kTrayCommandNotifyStarted);
  SendTrayRequest(command, static_cast<std::uint32_t>(mode), extra);
}

void TrayUpdaterLink::LinkTrayRequests(RunMode mode) {
  const auto word = static_cast<std::uint32_t>(mode);
  TrayRequestHandlers handlers;
  handlers.checkProcessOwner = [] { return CheckProcessOwner(nullptr); };
  // The mode is captured by value, because the handler is called after this method has returned.
  handlers.send = [word](const String& command, const String& extra) { SendTrayRequest(command, word, extra); };
  SetTrayRequestHandlers(std::move(handlers));
}

void TrayUpdaterLink::UnlinkTrayRequests() { SetTrayRequestHandlers({}); }
