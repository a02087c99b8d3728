/*
 * Starts the next launcher process and, after a self-update, first puts the new program file in
 * place. The order matters: the version is checked, the files are swapped, the apply option is
 * saved, and only then is the process started, so that the new instance meets the new file and the
 * saved option. A failure at one step returns false and skips the steps after it.
 */
#include "Launcher/App/SelfUpdate/RestartedInstance.h"

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Files/UniqueNameGenerator.h"
#include "Base/Log/Log.h"
#include "Content/Config/CommittableVersion.h"
#include "Launcher/App/SelfUpdate/ReplaceWithUpdateFile.h"
#include "Platform/Processes/Processes.h"
#include "Stats/Identifiers.h"
#include "Update/Actions/Install/Plugins/InstallConfiguration.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

void LogException(const zm::Exception& e) { WriteLog(LOG_ERROR, String::Format(L"%s: %s", e.What(), e.Message())); }

// The running file goes aside and the pending one takes its name. A failed
// first rename leaves both where they are for the next start.
bool SwapLauncherFile(const String& exe) {
  const String pending = exe + L".update";
  // Nothing pending counts as success, so a restart with apply still goes ahead on the present
  // file.
  if (!zm::utils::SysPathExists(pending.c_str())) return true;
  // Read before the renames: afterwards this path names the new file, and the old access bits
  // would have to be looked up under the ".killme" name.
  const unsigned mode = FileModeOf(exe);
  try {
    const String killme = exe + zm::utils::UniqueNameGenerator::Instance().MakeKillmeSuffix();
    zm::utils::RenameFileSafe(exe.c_str(), killme.c_str());
    zm::utils::RenameFileSafe(pending.c_str(), exe.c_str());
    CarryFileMode(exe, mode);
  } catch (const zm::Exception& e) {
    LogException(e);
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> MakeRestartArguments(const std::string& sessionId, const String& version, bool background) {
  // Switch and value are separate elements. Id "abc", version "1.2" and background give:
  // -session_id, abc, -commit, 1.2, -background.
  std::vector<std::string> arguments = {"-session_id", sessionId};
  if (version.empty()) {
    arguments.push_back("-restart");
  } else {
    arguments.push_back("-commit");
    arguments.push_back(version.ToUtf8());
  }
  if (background) arguments.push_back("-background");
  return arguments;
}

bool StartRestartedInstance(bool apply, const String& version, bool background) {
  const auto& paths = zm::utils::LauncherPaths::Instance().GetPaths();
  // Named by path: the running image may have been renamed just now.
  const String exe = String::Format(L"%s/%s", paths.GetWorkingDirUnc(), paths.GetLauncherFile());
  // Checked ahead of the swap, so a bad version leaves the files and the saved options untouched.
  // An empty version passes, as it stands for a plain restart.
  if (!version.empty() && !zm::utils::IsCommittableVersion(version)) {
    WriteLog(LOG_ERROR, String::Format(L"restart launcher: invalid version \"%s\"", version));
    return false;
  }
  if (apply && !SwapLauncherFile(exe)) return false;
  if (apply) {
    try {
      SetApplyUpdatesOption(true, true);
    } catch (const zm::Exception& e) {
      LogException(e);
      return false;
    }
  }
  const std::vector<std::string> arguments = MakeRestartArguments(stats::GetSessionId(), version, background);
  std::string text;
  // The joined text is for the log only; the process gets the separate arguments.
  for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
  WriteLog(LOG_INFO, String::Format(L"restart launcher: cmd=\"%S\"", text.c_str()));
  pid_t pid = 0;
  zm::platform::SystemError error;
  if (!zm::platform::StartProgram(String(exe).TrimLeft(L"\\?").ToUtf8(), arguments, pid, error)) {
    WriteLog(LOG_ERROR, String::Format(L"start process: name=\"%s\" sys_error=\"%d\"", paths.GetLauncherFile(),
                                       static_cast<std::int32_t>(error.code)));
    return false;
  }
  return true;
}
