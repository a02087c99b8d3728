/*
 * Carries out the page's Play command and follows the client until it ends. Play stops both
 * timers, turns the chosen launch types into arguments, checks the executable, gives up the mutex
 * and spawns the program. With complete content the launcher is then asked to close; otherwise the
 * client is watched, a box is shown and the update is stopped. OnClientExited undoes that state:
 * it takes the mutex back, hides the box and resumes the update if the client was what held it.
 * The pause value in ActivityHost links the two halves.
 */
#include "Launcher/Window/ClientLauncher.h"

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
#include "Launcher/Window/ActivityHost.h"
#include "Launcher/Window/IdleAndRetryTimers.h"
#include "Launcher/Window/LauncherTexts.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Processes/ProgramRun.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Notices/PageNotices.h"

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
  // The added blank closes the last piece, so no extra step is needed after the loop. Empty pieces
  // are dropped: "a, b" gives "a" and "b", with nothing for the gap between comma and blank.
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
  // Splitting UTF-8 by bytes works because the separators are ASCII and never occur inside a
  // multi-byte character. Quotes do not group words: -x "a b" becomes three arguments, -x, "a and
  // b", with the quote marks kept.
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

ClientLauncher::ClientLauncher(ClientMutex mutex, IdleAndRetryTimers& timers, ActivityHost& activities,
                               std::function<zm::platform::WindowRef()> window,
                               std::function<void(std::uint32_t code)> closeLauncher)
    : mutex_(std::move(mutex)),
      timers_(timers),
      activities_(activities),
      window_(std::move(window)),
      closeLauncher_(std::move(closeLauncher)) {}

// A missing acquire function counts as held, so no warning is logged for it.
bool ClientLauncher::MutexHeldAgain() { return !mutex_.acquire || mutex_.acquire(); }

void ClientLauncher::Play(const zm::http::PostCmd& command) {
  // Both waits end before the first check, so they are gone even when the launch fails further
  // down.
  timers_.StopIdleShutdownTimer(true);
  timers_.StopRetryTimer(true);

  zm::utils::LaunchTypes::Names selected;
  String options;
  // Without this parameter the options stay empty and the client gets the wait argument alone.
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
  // A folder at the client's path counts as a missing executable. The box's detail text depends on
  // whether recovery is available.
  if (!zm::utils::SysPathExists(String(clientPath.c_str()).c_str(), &isFolder) || isFolder) {
    const String detail = LauncherText(zm::utils::IsRecoveryAvailable() ? L"APP_ERROR_RUN_INTEGRITY"
                                                                         : L"APP_ERROR_REINSTALL_GAME");
    const String text = String::Format(LauncherText(L"APP_ERROR_CLIENT_NOT_FOUND").c_str(), clientFile);
    WriteLog(LOG_ERROR, L"Client executable file was not found");
    PostCriticalErrorBox(LauncherText(L"SORVO_APP_TITLE").c_str(), text.c_str(), detail.c_str(), L"", 0);
    return;
  }

  const String workingDir = PathOf(paths.GetWorkingDir());
  const String path = String::Format(L"%s/%s", workingDir, String(zm::platform::NativeFileName(clientFile.ToUtf8()).c_str()));
  // Only logged, the launch goes on: 259 characters pass silently, 260 write the error.
  if (path.size() > kMaxClientPathLength) {
    WriteLog(LOG_ERROR, String::Format(L"Client's file path length exceeds maximum (%d). It is: %d",
                                       static_cast<int>(kMaxClientPathLength), static_cast<int>(path.size())));
  }
  std::vector<std::string> arguments{String(kClientWaitArgument).ToUtf8()};
  for (std::string& word : SplitWords(options)) arguments.push_back(std::move(word));

  // Must come before the spawn: the client's first argument tells it to wait for this mutex, which
  // the launcher holds until here.
  if (mutex_.release) mutex_.release();
  pid_t pid = 0;
  zm::platform::SystemError error;
  // No second try with other rights: the client never runs elevated.
  const bool started = zm::platform::SpawnProgram(path.ToUtf8(), arguments, workingDir.ToUtf8(), pid, error);
  if (!started) {
    WriteLog(LOG_ERROR, zm::utils::FormatErrorCode(L"Failed to launch client",
                                                   zm::win32::HResultFromWin32(error.code)));
  }
  // Without a main window the work ends here whether or not the client started: no box, no
  // statistics and no watch.
  if (zm::utils::HasNoMainWindow()) return;
  if (!started) {
    PostCriticalErrorWithFooter(LauncherText(L"SORVO_APP_TITLE").c_str(),
                                LauncherText(L"APP_ERROR_CLIENT_START").c_str(), 0);
    // No client is there to take the mutex, so the launcher takes it back; a failure is only
    // logged.
    if (!MutexHeldAgain()) {
      WriteLog(LOG_WARNING, String::Format(L"Mutex %s was not released by client/OS after client launch failed",
                                           mutex_.name));
    }
    return;
  }

  // An empty choice is reported as "default". A single name is sent bare, while several each get a
  // semicolon, the last one too: "a" stays "a", but "a" and "b" give "a;b;".
  if (selected.empty()) selected.insert(L"default");
  std::string names;
  for (const String& name : selected) {
    names += name.ToUtf8();
    if (selected.size() > 1) names += ";";
  }
  stats::ReportToCollector([&names](stats::StatisticsCollector& collector) { collector.OnGameLaunched(names); });

  bool complete;
  {
    // The inner block drops the config handle before the launcher closes or the watch starts.
    // Forced completion counts as complete here, even if the chain is not.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    const zm::Content& content = config->GetContent();
    complete = content.IsChainCompleted() || content.IsForceCompleted();
  }
  if (complete) {
    if (closeLauncher_) closeLauncher_(zm::utils::TerminationCode(zm::utils::CR_USER_STARTED_GAME).GetCode());
  } else {
    OnClientStarted(ClientProcessObserver::Process{pid});
  }
}

void ClientLauncher::OnClientStarted(ClientProcessObserver::Process process) {
  clientObserver_.Start(process, window_ ? window_() : zm::platform::WindowRef());
  PostShowTrackableMessageBox(LauncherText(L"CLIENT_RUNNING_TITLE").c_str(), LauncherText(L"CLIENT_RUNNING_MSG").c_str(),
                              MBF_NOCLOSE | MBF_ICONWARNING, kClientRunningBoxId);
  // Has to be asked before the update is stopped below, or it would no longer count as running. An
  // update that is not running keeps its present pause, so one the user cancelled is not resumed
  // when the client ends.
  if (activities_.IsUpdateActivityRunning()) activities_.SetUpdatePause(UpdatePause::ClientRunning);
  PostSetApplicationIcon(kAttentionIconId);
  activities_.StopUpdateActivity();
}

void ClientLauncher::OnClientExited() {
  clientObserver_.Stop();
  if (!MutexHeldAgain()) {
    WriteLog(LOG_WARNING, String::Format(L"Mutex %s was not released by client/OS after client handle was closed",
                                         mutex_.name));
  }
  PostHideTrackableMessageBox(kClientRunningBoxId);
  // StartUpdateActivity also resets the pause to None and puts the normal icon back. With another
  // pause value neither happens here.
  if (activities_.GetUpdatePause() == UpdatePause::ClientRunning) activities_.StartUpdateActivity();
}
