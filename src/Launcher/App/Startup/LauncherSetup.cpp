/*
 * Prepares the surroundings of the start: it finds and enters the working folder, opens a log, and
 * makes the update and temporary folders usable. InitWorkingDir fills the shared LauncherPaths
 * that the later steps read, so InitCommon has to come before them. Problems that end the start
 * are shown in the boxes, while those the launcher can live with, such as a failed registry entry,
 * are only logged.
 */
#include "Launcher/App/Startup/LauncherSetup.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/FileOperations.h"
#include "Base/Files/FolderAccess.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Files/NativePath.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Files/WholeFile.h"
#include "Base/Log/Log.h"
#include "Base/Process/Rights.h"
#include "Base/Process/Sha1.h"
#include "Base/Xml/LocalizedResources.h"
#include "Content/PatchFolder.h"
#include "Launcher/App/Startup/StartupBoxes.h"
#include "Platform/Errors/SystemError.h"
#include "Platform/Files/UserFolders.h"
#include "Platform/Processes/ProcessImage.h"
#include "Platform/Registry/Registry.h"
#include "Stats/Identifiers.h"

using zm::String;
using zm::utils::LauncherPaths;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

constexpr wchar_t kAppsKey[] = L"Software\\Velmora\\Launcher\\Apps\\sorvo";

// "(<code>) \"<system text>\"" of a failed folder step.
void ReportFolderFailure(StartupBoxes& boxes, const zm::SysException& e, bool warning, const wchar_t* boxText) {
  // The warning flag changes only the log level; the box is a critical one either way. The log
  // gets the exception's details even when boxText replaces them in the box.
  WriteLog(warning ? LOG_WARNING : LOG_ERROR, String::Format(L"%s: %s", e.What(), e.Message()));
  if (boxText) {
    boxes.ShowCriticalError(boxText, true);
  } else {
    boxes.ShowCriticalError(
        String::Format(L"(%d) \"%s\"", static_cast<std::int32_t>(e.GetErrorCode()), e.GetSystemText()), true);
  }
}

// The SHA-1 text of the folder's UTF-16LE units, without terminator.
std::string FolderHash(const String& folder) {
  std::vector<std::uint8_t> bytes;
  for (const wchar_t unit : folder) {
    // The low byte goes first: the letter A, 0x41, gives the bytes 0x41 and 0x00. Another order
    // would give another hash, and so another registry value name for the same folder.
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
  }
  return zm::utils::Sha1Hex(bytes.data(), bytes.size());
}

}  // namespace

bool LauncherSetup::InitCommon(RunMode mode) {
  // The toolkit is started only by the window that needs it, so the modes
  // without a window never open a display.
  RepairInternetZones();
  // Must come before the paths are read below, since it is what fills them.
  InitWorkingDir(mode);
  const std::string folder = String(LauncherPaths::Instance().GetPaths().GetWorkingDir()).ToUtf8();
  // Relative paths now resolve against the launcher's folder, wherever it was started from. A
  // failure is only logged and the start goes on.
  if (::chdir(folder.c_str()) != 0) {
    const zm::platform::SystemError error = zm::platform::SystemError::FromErrno(errno);
    WriteLog(LOG_WARNING, String::Format(L"Failed to enter the working folder \"%S\": %S", folder, error.text));
  }
  return true;
}

void LauncherSetup::InitWorkingDir(RunMode mode) {
  std::string path;
  String folder;
  String name;
  if (zm::platform::ExecutablePath(0, path)) {
    // The kernel names the file as it is stored, letter case included.
    const std::size_t slash = path.rfind('/');
    // The folder keeps its closing slash: "/opt/game/Sorvo" has its last slash at 9, so the folder
    // is the first 10 characters, "/opt/game/", and the name is "Sorvo".
    folder = String(path.substr(0, slash + 1).c_str());
    name = String(path.substr(slash + 1).c_str());
  } else {
    WriteLog(LOG_WARNING, String::Format(L"Failed to find self executable file. Query: %S", "/proc/self/exe"));
    // The slash is added so that Init gets the folder in the same form as from the executable's
    // path.
    folder = zm::utils::GetCurrentDirectoryString() + L"/";
    name = L"SorvoLauncher";
  }
  LauncherPaths::Instance().Init(folder.c_str(), name.c_str());
  const auto length = static_cast<std::int32_t>(String(LauncherPaths::Instance().GetPaths().GetWorkingDir()).size());
  // A long path is reported but not refused: 189 characters pass silently, 190 give the warning.
  if (length > kMaxWorkingDirLength) {
    WriteLog(LOG_WARNING, String::Format(L"Working directory path length exceeds maximum (%d). It is: %d.",
                                         kMaxWorkingDirLength, length));
  }
  if (mode == RUN_MODE_NORMAL) {
    // Possible only after Init, which determines where the configuration file lies.
    zm::utils::RenameConfigFileInPlace(LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath());
  }
}

void LauncherSetup::LoadResources() {
  WriteLog(LOG_INFO, L"Loading localized resources...");
  const String url = String::Format(L"res://%s/htm/global/data/localized/launcher_res.xml",
                                    LauncherPaths::Instance().GetPaths().GetLauncherFile());
  // Not caught: the crash filter ends the process.
  if (!zm::utils::LocalizedResources::Instance().LoadFromUrl(url.c_str())) ZM_THROW_USR(L"Inner error!");
}

bool LauncherSetup::StartLog(const String& path) {
  return log_.Start(path, LauncherPaths::Instance().GetPaths().GetLogPath());
}

bool LauncherSetup::StartLogWithRetries() {
  const String path = LauncherPaths::Instance().GetPaths().GetLauncherLogFilePath();
  // Ten tries with a pause of 200 ms after each failed one make the two seconds; the last failure
  // waits as well before false is returned.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (StartLog(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

bool LauncherSetup::StartCheckLog(const String& fileName) {
  const auto& paths = LauncherPaths::Instance().GetPaths();
  // The test is about the current directory, so it speaks for the working folder only once
  // InitCommon has entered that.
  if (zm::utils::CanAccessCurrentDirectory()) {
    return StartLog(String::Format(L"%s/%s", paths.GetLogPath(), fileName));
  }
  // The log is opened before the warning is written, so that the warning lands in it.
  const bool started = !StartLogInStateFolder(fileName).empty();
  WriteLog(LOG_WARNING, String::Format(L"The working folder cannot be written: %s", paths.GetWorkingDir()));
  return started;
}

void LauncherSetup::LogStartInfo(const String& commandLine) {
  const String file = LauncherPaths::Instance().GetPaths().GetLauncherFile();
  WriteLog(LOG_INFO, String::Format(L"Start \"%s\" params=\"%s\"", file, commandLine));
  WriteLog(LOG_INFO, String::Format(L"Session id=\"%S\"", stats::GetSessionId()));
  WriteLog(LOG_INFO, String::Format(L"Installation id=\"%S\"", stats::GetInstallationId()));
  WriteLog(LOG_INFO, String::Format(L"Tracking id=\"%S\"", stats::GetTrackingId()));
  std::string own;
  // The version is read from the running program's full path; the bare launcher name serves only
  // when that path cannot be found.
  const auto version = zm::utils::GetFileVersionInfoText(
      zm::platform::ExecutablePath(0, own) ? String(own.c_str()) : String(file));
  WriteLog(LOG_INFO,
           String::Format(L"Info for \"%s\": Version: %s, Comment: \"%s\"", file, version.first, version.second));
}

// Creates both folders where needed and then tests them, as a folder that exists may still be
// unusable. The result depends on the tests for the update folder, and on creation and test
// together for the temporary one.
bool LauncherSetup::PrepareUpdateFolders() {
  const String updates = GetPatchFolder();
  WriteLog(LOG_INFO, String::Format(L"Create update folder: path=\"%s\"", updates));
  try {
    zm::utils::SysCreateComplexFolder(updates.c_str());
  } catch (const zm::SysException& e) {
    // No return here: the box is shown, but the access test below decides whether the start can go
    // on.
    ReportFolderFailure(boxes_, e, false, nullptr);
  }
  WriteLog(LOG_INFO, String::Format(L"Try access patch folder: path=\"%s\"", updates));
  try {
    zm::utils::SysTestFolder(updates.c_str());
  } catch (const zm::SysException& e) {
    ReportFolderFailure(boxes_, e, false, nullptr);
    return false;
  }

  const String temp =
      String::Format(L"%s/%s", LauncherPaths::Instance().GetPaths().GetWorkingDirUnc(), L"UpdatesData/temp");
  try {
    WriteLog(LOG_INFO, String::Format(L"Create temp folder: path=\"%s\"", temp));
    zm::utils::SysCreateComplexFolder(temp.c_str());
    WriteLog(LOG_INFO, String::Format(L"Try access temp folder: path=\"%s\"", temp));
    zm::utils::SysTestFolder(temp.c_str());
  } catch (const zm::SysException& e) {
    // Logged as a warning, and the box shows this fixed text instead of the system's error code.
    ReportFolderFailure(boxes_, e, true, L"Can't create temp folder");
    return false;
  }
  try {
    // Empties the folder of what earlier runs left. Leftovers do not make it unusable, so a
    // failure is logged and the result stays true.
    zm::utils::CleanupFolderContentsSafe(temp.c_str());
  } catch (const zm::SysException& e) {
    WriteLog(LOG_ERROR, String::Format(L"%s: %s", e.What(), e.Message()));
  }
  return true;
}

bool LauncherSetup::CheckElevation() {
  // A writable folder ends the check at once; everything below prepares the message for a start
  // that is about to stop.
  if (zm::utils::CanAccessCurrentDirectory()) return true;
  // There is no elevated relaunch here: the start ends, saying why, and the
  // box points at a log that exists.
  const String logFile = StartLogInStateFolder(LauncherPaths::Instance().GetPaths().GetLauncherLogFile());
  const String folder = LauncherPaths::Instance().GetPaths().GetWorkingDir();
  // Written after the state folder's log was opened, so that the reason can be found there. The
  // addition in brackets appears only for a user without administrator rights.
  WriteLog(LOG_ERROR, String::Format(L"The working folder cannot be written: %s%s", folder,
                                     zm::utils::IsUserAdmin() ? L"" : L" (no elevation is available here)"));
  const String text = boxes_.LocalizedText(L"APP_ERROR_FILE_IO") + L"\r\n" + folder;
  if (logFile.empty()) {
    // With no log to point at, the box is shown without the footer.
    boxes_.ShowCriticalError(text, false);
  } else {
    boxes_.ShowCriticalErrorNamingLog(text, logFile);
  }
  return false;
}

String LauncherSetup::StartLogInStateFolder(const String& fileName) {
  std::string state;
  zm::platform::SystemError error;
  if (!zm::platform::UserStateFolder(state, &error)) {
    // The caller learns of this through the empty path, the same answer as for a log that could
    // not be opened.
    WriteLog(LOG_WARNING, String::Format(L"No state folder for the log: %S", error.text));
    return String();
  }
  const String folder = zm::utils::FromNativePath(state + "/velmora/logs");
  const String path = folder + L"/" + fileName;
  // The path is returned only once the log is open, so a caller may show it to the player as an
  // existing file.
  return log_.Start(path, folder) ? path : String();
}

void LauncherSetup::RepairInternetZones() {
  // The browser here keeps no zone settings that could break.
}

// Records the working folder under a value named by its hash. Starting again from the same folder
// rewrites the same value, while installations in other folders get their own beside it. Failures
// are only logged, as the start does not depend on the entry.
void LauncherSetup::RegisterAppPath() {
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
