// Play: the game client starts from the game folder with its fixed first
// argument and the chosen launch options, each as an argument of its own
// (never through a shell). The launcher hands it the game-title mutex and
// either closes (the game is complete) or holds the update until the
// client ends.

#include <set>
#include <string>
#include <vector>

#include "Base/Errors/ErrorText.h"
#include "Base/Errors/TerminationCode.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Base/Process/ProcessWindows.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Launcher/App/LauncherApp.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Processes/ProgramRun.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Stats/StatisticsCollector.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

// The launch types the page chose: split at blanks, commas and semicolons.
zm::utils::LaunchTypes::Names SplitLaunchOptions(const String& text) {
  zm::utils::LaunchTypes::Names names;
  String piece;
  // The appended blank ends the last piece, so nothing is left over after the loop. Separators in
  // a row make empty pieces, which are skipped: "hd, sd" stores hd at the comma, nothing at the
  // blank, and sd at the appended blank.
  for (const wchar_t c : text + L" ") {
    if (c == L' ' || c == L',' || c == L';') {
      if (!piece.empty()) names.insert(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  return names;
}

// Words of the option text, each an argument of the client.
std::vector<std::string> SplitWords(const String& text) {
  std::vector<std::string> words;
  std::string word;
  // The text is cut byte by byte in UTF-8, where a blank or line break is never part of a longer
  // character. Quotes mean nothing here: -name "a b" becomes the three words -name, "a and b".
  for (const char c : text.ToUtf8() + " ") {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

const wchar_t* PathOf(const wchar_t* value) { return value ? value : L""; }

}  // namespace

// The file check comes before the mutex is given up, so a missing executable returns with the
// mutex untouched. After the start, the result decides between an error box with the mutex taken
// back, and a statistics report followed by closing or by holding the update.
void ZMLauncherWnd::OnPostCmd_Play(const zm::http::PostCmd& command) {
  StopIdleShutdownTimer(true);
  StopRetryTimer(true);

  zm::utils::LaunchTypes::Names selected;
  String options;
  if (command.HasParam(L"launch_options")) {
    selected = SplitLaunchOptions(command.GetParam(L"launch_options"));
    auto config = zm::utils::LauncherInfoSingle::Instance();
    options = config->GetLaunchTypes().GetClientOptions(selected);
  }
  auto& paths = zm::utils::LauncherPaths::Instance().GetPaths();
  const String clientFile = PathOf(paths.GetClientFile());
  WriteLog(LOG_INFO, String::Format(L"User has launched client. Executable: %s %s", clientFile, options));

  const std::string clientPath = zm::platform::NativeFileName(String(PathOf(paths.GetClientFilePath())).ToUtf8());
  bool isFolder = false;
  // A folder of that name counts as missing too. The advice in the box depends on whether recovery
  // is available.
  if (!zm::utils::SysPathExists(String(clientPath.c_str()).c_str(), &isFolder) || isFolder) {
    const String detail = LocalizedText(zm::utils::IsRecoveryAvailable() ? L"APP_ERROR_RUN_INTEGRITY"
                                                                         : L"APP_ERROR_REINSTALL_GAME");
    const String text = String::Format(LocalizedText(L"APP_ERROR_CLIENT_NOT_FOUND").c_str(), clientFile);
    WriteLog(LOG_ERROR, L"Client executable file was not found");
    PostCriticalErrorBox(LocalizedText(L"SORVO_APP_TITLE").c_str(), text.c_str(), detail.c_str(), L"", 0);
    return;
  }

  const String workingDir = PathOf(paths.GetWorkingDir());
  const String path = String::Format(L"%s/%s", workingDir, String(zm::platform::NativeFileName(clientFile.ToUtf8()).c_str()));
  // Too long a path is only logged; the start is still tried and its own result counts.
  if (path.size() > kMaxClientPathLength) {
    WriteLog(LOG_ERROR, String::Format(L"Client's file path length exceeds maximum (%d). It is: %d",
                                       static_cast<int>(kMaxClientPathLength), static_cast<int>(path.size())));
  }
  std::vector<std::string> arguments{String(kClientWaitArgument).ToUtf8()};
  for (std::string& word : SplitWords(options)) arguments.push_back(std::move(word));

  ZMLauncherApp* app = ZMLauncherApp::Instance();
  // Given up before the start, because the client could not take the mutex while this process
  // holds it.
  if (app) app->ReleaseClientMutex();
  pid_t pid = 0;
  zm::platform::SystemError error;
  // No second try with other rights: the client never runs elevated.
  const bool started = zm::platform::SpawnProgram(path.ToUtf8(), arguments, workingDir.ToUtf8(), pid, error);
  if (!started) {
    WriteLog(LOG_ERROR, zm::utils::FormatErrorCode(L"Failed to launch client",
                                                   zm::win32::HResultFromWin32(error.code)));
  }
  // Without a main window there is no place for a box, and the closing or holding below has
  // nothing to act on.
  if (zm::utils::HasNoMainWindow()) return;
  if (!started) {
    PostCriticalErrorWithFooter(LocalizedText(L"SORVO_APP_TITLE").c_str(),
                                LocalizedText(L"APP_ERROR_CLIENT_START").c_str(), 0);
    // No client runs, so the launcher takes the mutex back; if that fails, it logs and carries on.
    if (app && !app->AcquireClientMutex()) {
      WriteLog(LOG_WARNING, String::Format(L"Mutex %s was not released by client/OS after client launch failed",
                                           String(ZMLauncherApp::kClientMutexName)));
    }
    return;
  }

  if (selected.empty()) selected.insert(L"default");
  std::string names;
  for (const String& name : selected) {
    names += name.ToUtf8();
    // One name stays bare, as in "hd"; with several, each one gets a semicolon, the last included,
    // as in "hd;sd;".
    if (selected.size() > 1) names += ";";
  }
  stats::ReportToCollector([&names](stats::StatisticsCollector& collector) { collector.OnGameLaunched(names); });

  bool complete;
  {
    // The content is reached through the config, so both flags are read while the handle lives,
    // and only the bool leaves the block.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    const zm::Content& content = config->GetContent();
    complete = content.IsChainCompleted() || content.IsForceCompleted();
  }
  if (complete) {
    CloseLauncher(zm::utils::TerminationCode(zm::utils::CR_USER_STARTED_GAME).GetCode());
  } else {
    OnClientStarted(ClientProcessObserver::Process{pid});
  }
}

void ZMLauncherWnd::OnClientStarted(ClientProcessObserver::Process process) {
  clientObserver_.Start(process, Ref());
  PostShowTrackableMessageBox(LocalizedText(L"CLIENT_RUNNING_TITLE").c_str(), LocalizedText(L"CLIENT_RUNNING_MSG").c_str(),
                              MBF_NOCLOSE | MBF_ICONWARNING, kClientRunningBoxId);
  // Must be asked before StopUpdateActivity below. An update that was not running keeps its
  // earlier pause reason, so one the user cancelled does not start again when the client ends.
  if (IsUpdateActivityRunning()) updatePause_ = UpdatePause::ClientRunning;
  PostSetApplicationIcon(kAttentionIconId);
  StopUpdateActivity();
}

void ZMLauncherWnd::OnClientExited() {
  clientObserver_.Stop();
  ZMLauncherApp* app = ZMLauncherApp::Instance();
  if (app && !app->AcquireClientMutex()) {
    WriteLog(LOG_WARNING, String::Format(L"Mutex %s was not released by client/OS after client handle was closed",
                                         String(ZMLauncherApp::kClientMutexName)));
  }
  PostHideTrackableMessageBox(kClientRunningBoxId);
  // Only an update held by OnClientStarted goes on. StartUpdateActivity sets the reason back to
  // None, so a second call here would not start it twice.
  if (updatePause_ == UpdatePause::ClientRunning) StartUpdateActivity();
}
