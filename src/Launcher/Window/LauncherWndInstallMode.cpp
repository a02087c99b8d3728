// The slides of a first installation: the page's carousel shows them in
// place of the normal content once the page has loaded.

#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Files/RelativePath.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Launcher/Page/InstallSlides.h"

using zm::String;

void ZMLauncherWnd::pvt_LoadInstallModeSlides() {
  bool enabled;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    enabled = config->settings.IsInstallModeEnabled();
  }
  if (!enabled || !impl::checkInstallModeCompatibility()) return;
  String mode;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    mode = config->settings.GetInstallMode();
  }
  // The configured path names a file of the game folder, in either kind of
  // separator; anything else is no page of slides.
  String relative;
  if (!zm::utils::NormalizeRelativePath(mode, relative)) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING,
                        String::Format(L"Install mode slides path \"%s\" is not inside the game folder", mode));
    return;
  }
  const wchar_t* workingDir = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDir();
  const String path = zm::utils::JoinPath(String(workingDir ? workingDir : L""), relative);
  bool isFolder = false;
  if (!zm::utils::SysPathExists(path.c_str(), &isFolder) || isFolder) return;
  LoadInstallMode(path);
}

void ZMLauncherWnd::LoadInstallMode(const String& path) {
  const String slides = zm::utils::LoadInstallSlides(path);
  if (!slides.empty()) PostSetCarousel(slides.c_str());
}
