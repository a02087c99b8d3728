/*
 * Finds the slides for a first installation and hands them to the page. LoadConfigured decides
 * whether slides are wanted and turns the configured name into a path below the working folder.
 * Load then reads that path and posts the result as a message, so the page itself is not touched
 * here.
 */
#include "Launcher/Window/InstallModeSlides.h"

#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Files/RelativePath.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Launcher/Page/InstallSlides.h"
#include "Update/Notices/PageNotices.h"

using zm::String;

void InstallModeSlides::LoadConfigured() {
  bool enabled;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    enabled = config->settings.IsInstallModeEnabled();
  }
  // The configuration handle is already out of scope when the compatibility check runs; the mode
  // is read through a fresh one.
  if (!enabled || !impl::checkInstallModeCompatibility()) return;
  String mode;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    mode = config->settings.GetInstallMode();
  }
  // The configured path names a file of the game folder, in either kind of
  // separator; anything else is no page of slides.
  String relative;
  // A path that cannot be made relative is logged and dropped before it is joined to the working
  // folder.
  if (!zm::utils::NormalizeRelativePath(mode, relative)) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING,
                        String::Format(L"Install mode slides path \"%s\" is not inside the game folder", mode));
    return;
  }
  const wchar_t* workingDir = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDir();
  const String path = zm::utils::JoinPath(String(workingDir ? workingDir : L""), relative);
  bool isFolder = false;
  // A missing file or a folder ends the attempt without a log entry.
  if (!zm::utils::SysPathExists(path.c_str(), &isFolder) || isFolder) return;
  Load(path);
}

void InstallModeSlides::Load(const String& path) {
  const String slides = zm::utils::LoadInstallSlides(path);
  // Empty slides post nothing, so the carousel keeps what it shows.
  if (!slides.empty()) PostSetCarousel(slides.c_str());
}
