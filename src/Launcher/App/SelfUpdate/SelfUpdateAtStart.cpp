/*
 * Handles what a self-update left for the next start: it records the committed version in the
 * configuration and swaps in the pending library and tray program. Both steps work on the shared
 * configuration, and the swaps report their failures through the start-up's boxes.
 */
#include "Launcher/App/SelfUpdate/SelfUpdateAtStart.h"

#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Launcher/App/SelfUpdate/ReplaceWithUpdateFile.h"
#include "Platform/Files/NativeFileName.h"

using zm::String;
using zm::utils::LauncherInfoSingle;
using zm::utils::LauncherPaths;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

void SelfUpdateAtStart::CommitVersion() {
  const String version = bootstrap_.CommitVersion();
  if (version.empty()) return;
  auto config = LauncherInfoSingle::Instance();
  const String part = config->GetContent().GetSystemPartName();
  WriteLog(LOG_INFO, String::Format(L"Commit launcher version: version=\"%s\"", config->GetPartVersion(part)));
  config->SetPartVersion(part, version);
}

bool SelfUpdateAtStart::SwapPendingFiles(bool& trayReplaced) {
  // Set first, so the caller reads a defined value on the early return too.
  trayReplaced = false;
  {
    // The block ends the configuration handle's life before the swaps, which may show a box.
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
  // The second swap runs only if the first succeeded, so trayReplaced stays false when the
  // library's swap fails.
  return ReplaceWithUpdateFile(native(paths.GetZipDllFilePath()), paths.GetZipDllFile(), nullptr, boxes_) &&
         ReplaceWithUpdateFile(native(paths.GetLauncherTrayFilePath()), paths.GetLauncherTrayFile(), &trayReplaced,
                               boxes_);
}
