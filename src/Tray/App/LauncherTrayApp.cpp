/*
 * Starts a tray instance and settles whether it becomes the host or a guest of a host that already
 * runs. InitInstance finds its own file, opens a log, reads the command line, runs the startup
 * checks and then claims the shared host record under a named mutex. A host publishes its window
 * in that record and stays; a guest sends its request to the host's window and closes. Both use
 * SendCliRequest, the host by messaging itself. The window's callbacks reach back into the log and
 * the host record, so the window is destroyed before either.
 */
#include "Tray/App/LauncherTrayApp.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "Base/Errors/ErrorText.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Errors/TerminationCode.h"
#include "Base/Log/Log.h"
#include "Base/Log/LogQueue.h"
#include "Base/Process/NamedMutex.h"
#include "Base/Process/ProcessIdentity.h"
#include "Base/Process/ProcessOwner.h"
#include "Base/Process/TrayCommands.h"
#include "Content/Config/ConfigTexts.h"
#include "Content/Config/LauncherInfo.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Messages/MessageIds.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Processes/ProcessImage.h"
#include "Platform/Errors/SystemError.h"
#include "Tray/Messaging/InstanceMessaging.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/Processes/ProcTracker.h"
#include "Tray/Processes/ProcessQueries.h"
#include "Tray/Settings/TrayConfigReader.h"
#include "Tray/Diagnostics/TrayCrashHandler.h"
#include "Tray/Settings/TraySettings.h"
#include "Tray/Settings/TrayTexts.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;
using zm::utils::LauncherInfoSingle;
using zm::utils::LauncherPaths;

namespace {

constexpr wchar_t kExecutableName[] = L"VelmoraGameUpdater.exe";
// The game this build belongs to.
constexpr wchar_t kBuiltInGameKey[] = L"sorvo";
// Exceeding this only logs a warning in CheckWorkingDir; the start goes on.
constexpr int kMaxWorkingDirLength = 189;

String PathVariable(const wchar_t* key) { return String(LauncherPaths::Instance().Get(key)); }

std::int32_t OwnGeneration() { return TraySettings::Instance().generation; }

// The host process ended, or the time ran out (false, with the reason).
bool WaitForProcessEnd(std::uint32_t pid, int timeoutMs, zm::win32::HRESULT& failure) {
  const zm::platform::FileDescriptor process(ProcTracker::OpenProcess(pid));
  // errno still holds the error of OpenProcess here, so nothing that might change it can go
  // between the open and these checks.
  if (!process.valid()) {
    // Gone already: nothing to wait for.
    if (errno == ESRCH) return true;
    failure = zm::win32::HResultFromWin32(zm::platform::Win32FromErrno(errno));
    return false;
  }
  // The wait relies on the descriptor turning readable when the process ends, as a Linux pidfd
  // does.
  pollfd ended{process.get(), POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&ended, 1, timeoutMs);
    if (ready > 0) return true;
    if (ready == 0) {
      failure = zm::win32::HResultFromWin32(zm::win32::ERROR_TIMEOUT);
      return false;
    }
    // EINTR means a signal cut the poll short, not that the process ended, so the loop polls
    // again.
    if (errno != EINTR) {
      failure = zm::win32::HResultFromWin32(zm::platform::Win32FromErrno(errno));
      return false;
    }
  }
}

}  // namespace

// The last two decimal digits are the minor number, printed without padding: 305 reads "3.5" and
// 310 reads "3.10". 0 stands for no known generation.
String GenerationToString(std::int32_t generation) {
  if (generation == 0) return L"unknown";
  return String::Format(L"%d.%d", generation / 100, generation % 100);
}

LauncherTrayApp::LauncherTrayApp(zm::platform::MessageLoop& loop, String commandLine, MainWndStub::Services desktop)
    : loop_(loop), commandLine_(std::move(commandLine)), desktop_(std::move(desktop)) {
  // BuildDefaultSyncMessage copies this mode into its messages, so it needs a defined value even
  // if the command line sets none.
  request_.callerMode = zm::utils::CM_UNKNOWN;
}

// The window goes first because its callbacks use the other members. When ExitInstance has already
// run, log_ is empty and the sink is left alone.
LauncherTrayApp::~LauncherTrayApp() {
  window_.reset();
  hostStatus_.reset();
  if (log_) {
    zm::utils::LogQueue::Instance().SetSink(nullptr);
    log_.reset();
  }
}

// The queue gets the new log before the assignment destroys the old one, so its raw pointer does
// not refer to a dead log in between. AttachAsHost depends on this when it swaps logs in a running
// instance.
void LauncherTrayApp::pvt_useLog(std::unique_ptr<TrayLog> log) {
  zm::utils::LogQueue::Instance().SetSink(log.get());
  log_ = std::move(log);
}

void LauncherTrayApp::pvt_createWindow() {
  // A copy, so that desktop_ stays intact when the services are moved into the window. The version
  // text is filled by CheckSelfExecutable, which therefore has to run first.
  MainWndStub::Services services = desktop_;
  // Destroying the window is what ends the message loop. Both callbacks hold this object's
  // address, so the window must not outlive it.
  services.onDestroyed = [this] { loop_.Quit(); };
  services.releaseHostStatus = [this] { ReleaseHostStatus(); };
  services.versionText = versionInfo_.first;
  window_ = std::make_unique<MainWndStub>(loop_, std::move(services));
}

// The close is posted rather than carried out here, so the caller can finish and return before the
// window goes away.
void LauncherTrayApp::pvt_close() {
  if (window_) window_->PostMessage(zm::platform::kCloseMessage);
}

// False means that a check or the binding failed. True covers both a host that stays and an
// instance with nothing left to do, whose window has already been posted a close message.
bool LauncherTrayApp::InitInstance() {
  InstallTrayCrashFilter();
  String folder;
  String name;
  const bool nameChecked = CheckSelfExecutable(folder, name);

  auto log = std::make_unique<TrayLog>();
  bool opened = InitTrayLog(folder, *log, String(), false);
  // OpenShared stands on the left of || so that it runs even when the first log opened; swapped,
  // it would be skipped. One success is enough to enable logging.
  opened = log->OpenShared() || opened;
  log->SetEnabled(opened);
  pvt_useLog(std::move(log));
  LogStartInfo(name);

  KnownApps::Instance()->Load();
  const bool parsed = ParseTrayCommandLine(commandLine_.c_str(), request_);
  // Handled before the checks below, so a running host can be shut down even if this folder's
  // launcher file or configuration is missing.
  if (request_.shutdownRequested) return PerformShutdownRequest();

  // A wrong file name is tolerated when the command line parsed, and a bad command line when the
  // name is right; only both together stop the start. The order of the rest matters:
  // CheckWorkingDir sets up the paths from which the texts and the configuration are then loaded.
  if (!(nameChecked || parsed) || !CheckTrayOperationsAllowed() || !CheckWorkingDir(folder) ||
      !LoadLocalizedResources() || !LoadConfiguration() || !SetupMessageFilter()) {
    WriteLog(LOG_ERROR, L"Critical error at startup. Closing instance.");
    return false;
  }
  LauncherInfoSingle::Instance()->FilterLangs(PathVariable(L"LAUNCHER_INFO_FILE_PATH"));
  if (::chdir(PathVariable(L"WORKING_DIR").ToUtf8().c_str()) != 0) {
    // Launchers started from here then run in whatever folder this was.
    WriteLog(LOG_WARNING, L"Failed to enter the working folder");
  }
  // Needed before binding, because the window is the sender of a transfer request and, for a host,
  // the address put in the record.
  pvt_createWindow();
  WriteLog(LOG_INFO, L"Attaching to host...");
  {
    // Instances starting together take turns here, so comparing generations and claiming the
    // record are not interleaved with another instance's attempt. The block limits the mutex
    // object to this step.
    zm::ipc::NamedMutex bind(zm::ipc::protocol_v1::kBindSyncMutexName);
    bind.Lock();
    RecaptureHostIfNewer();
  }
  // Owner means the record is now this instance's to fill; attached means another host has filled
  // it.
  const int state = hostStatus_ ? hostStatus_->state : zm::ipc::SharedMemory::kNone;
  if (state == zm::ipc::SharedMemory::kOwner) return AttachAsHost();
  if (state == zm::ipc::SharedMemory::kAttached) return AttachAsGuest();
  WriteLog(LOG_ERROR, L"Unexpected access value received, binding probably failed");
  return false;
}

int LauncherTrayApp::ExitInstance() {
  WriteLog(LOG_INFO, L"Exiting instance...");
  window_.reset();
  hostStatus_.reset();
  // The sink is cleared before the log dies, and the members are left empty for the destructor.
  zm::utils::LogQueue::Instance().SetSink(nullptr);
  log_.reset();
  return 0;
}

// A name mismatch returns false only after folder, name and version have been filled, so the start
// can continue with them. If the path cannot be read, all three stay as they were.
bool LauncherTrayApp::CheckSelfExecutable(String& folder, String& name) {
  std::string path;
  if (!zm::platform::ExecutablePath(0, path)) {
    WriteLog(LOG_WARNING, String::Format(L"Failed to find self executable file. Query: %S", "/proc/self/exe"));
    return false;
  }
  const std::size_t slash = path.rfind('/');
  // "/opt/app/tray" gives the folder "/opt/app" and the name "tray". For a file directly under the
  // root the slash itself is kept, as the folder would otherwise be empty.
  folder = String(path.substr(0, slash == 0 ? 1 : slash).c_str());
  name = String(path.substr(slash + 1).c_str());
  versionInfo_ = zm::utils::GetFileVersionInfoText(String(path.c_str()));
  // The name this system gives the program's file.
  const String expected(zm::platform::NativeFileName(String(kExecutableName).ToUtf8()).c_str());
  if (name != expected) {
    WriteLog(LOG_WARNING, String::Format(L"Executable name '%s' differs from expected '%s' ", name, expected));
    return false;
  }
  return true;
}

void LauncherTrayApp::LogStartInfo(const String& name) {
  WriteLog(LOG_INFO, String::Format(L"Start \"%s\" params=\"%s\"", name, commandLine_));
  WriteLog(LOG_INFO, String::Format(L"Info for \"%s\": Version: %s, Comment: \"%s\"", name, versionInfo_.first,
                                    versionInfo_.second));
}

bool LauncherTrayApp::CheckTrayOperationsAllowed() {
  String reason;
  if (CheckProcessOwner(&reason)) return true;
  WriteLog(LOG_ERROR, String::Format(L"Tray operations not allowed. %s", reason));
  return false;
}

bool LauncherTrayApp::CheckWorkingDir(const String& folder) {
  String launcher;
  {
    auto apps = KnownApps::Instance();
    launcher = apps->GetLauncherFile(kBuiltInGameKey);
  }
  const String path = folder + L"/" + String(zm::platform::NativeFileName(launcher.ToUtf8()).c_str());
  bool isFolder = false;
  // A folder that happens to carry the launcher's name does not count as the launcher.
  if (!zm::utils::SysPathExists(path.c_str(), &isFolder) || isFolder) {
    WriteLog(LOG_ERROR, String::Format(L"Launcher file was not found at expected path: %s", path));
    return false;
  }
  // Has to come before the first PathVariable call below, which reads the paths set up here.
  LauncherPaths::Instance().Init(folder.c_str(), launcher.c_str());
  const int length = static_cast<int>(PathVariable(L"WORKING_DIR").size());
  if (length > kMaxWorkingDirLength) {
    WriteLog(LOG_WARNING, String::Format(L"Working directory path length exceeds maximum (%d). It is: %d.",
                                         kMaxWorkingDirLength, length));
  }
  return true;
}

bool LauncherTrayApp::LoadLocalizedResources() {
  WriteLog(LOG_INFO, L"Loading localized resources...");
  return zm::utils::LoadTrayTexts(PathVariable(L"LAUNCHER_TRAY_FILE"));
}

bool LauncherTrayApp::LoadConfiguration() {
  WriteLog(LOG_INFO, L"Loading configuration...");
  const String path = PathVariable(L"LAUNCHER_INFO_FILE_PATH");
  WriteLog(LOG_INFO, String::Format(L"Process configuration file: '%s'", path));
  String reason;
  if (!zm::utils::LoadTrayConfiguration(path, &reason)) {
    WriteLog(LOG_ERROR, String::Format(L"Configuration file loading failed. %s", reason));
    return false;
  }
  auto config = LauncherInfoSingle::Instance();
  zm::utils::LauncherInfo::Data& data = config->Fields();
  // A launcher that does not show the option has auto-update disabled.
  if (data.displayAutoUpdate != zm::utils::DISPLAY_AUTO_UPDATE_SHOW &&
      data.autoUpdate != zm::utils::AUTO_UPDATE_DEFAULT_DISABLED && data.autoUpdate != zm::utils::AUTO_UPDATE_DISABLED) {
    // Either of the two disabled values is left as configured; only other values are overwritten.
    data.autoUpdate = zm::utils::AUTO_UPDATE_DISABLED;
  }
  return true;
}

// Messages reach the window through its socket, which only this user may use.
bool LauncherTrayApp::SetupMessageFilter() { return true; }

// Claims the host record and, if another host holds it, tries to take over. With own generation
// 310, a host at 305 is asked to hand over, one at 315 is left alone, and one at 310 is asked only
// when the request is marked as upgraded. If the takeover fails, the state stays attached and
// InitInstance goes on as a guest.
void LauncherTrayApp::RecaptureHostIfNewer() {
  hostStatus_ = std::make_unique<zm::ipc::protocol_v1::MasterTrayInfo>();
  hostStatus_->Open(zm::ipc::SharedMemory::kClaim);
  if (hostStatus_->state != zm::ipc::SharedMemory::kAttached) return;
  const std::int32_t own = OwnGeneration();
  const auto host = static_cast<std::int32_t>(hostStatus_->GetGeneration(static_cast<std::uint32_t>(own)));
  if (host > own || (host == own && !request_.upgraded)) return;
  String reason;
  // AttachAsHost makes the same check and closes when it fails. Taking the status without asking
  // first would remove a working host and put none in its place.
  if (!IsCommandAllowed(reason)) return;
  if (host < own) {
    WriteLog(LOG_INFO,
             String::Format(L"Current host generation can be increased (%s < %s), recapture host status...",
                            GenerationToString(host), GenerationToString(own)));
  } else {
    WriteLog(LOG_INFO, String::Format(L"Current host and guest has same generation (%s) while upgrade is allowed, "
                                      L"recapture host status...",
                                      GenerationToString(own)));
  }
  // The claim is repeated only after the transfer message succeeded, since the first claim found
  // the record occupied.
  if (SendCliRequest(hostStatus_->GetWindow(), 1, zm::ipc::kTrayCommandTransfer)) {
    hostStatus_->Open(zm::ipc::SharedMemory::kClaim);
  }
  if (hostStatus_->state != zm::ipc::SharedMemory::kOwner) {
    WriteLog(LOG_WARNING, L"Host status recapturing failed, continue attaching...");
  }
}

// Decides whether this request may make its instance the host: protocol 1, a sync or
// notify-started command, and auto-update not disabled. The reason is built up from a common
// beginning and is filled even when the result is true, so callers should read it only after
// false.
bool LauncherTrayApp::IsCommandAllowed(String& reason) {
  reason = String::Format(L"Tray protocol %d is not allowed to receive host status", request_.protocol);
  if (request_.protocol != 1) {
    LogInternalError(String::Format(L"Not implemented allowed command check: protocol=%d, cmd=%s", request_.protocol,
                                    request_.command));
    return false;
  }
  if (request_.command != zm::ipc::kTrayCommandSync && request_.command != zm::ipc::kTrayCommandNotifyStarted) {
    reason = String::Format(L"%s with startup command which differs from: ", reason) +
             zm::ipc::kTrayCommandNotifyStarted + L"; " + zm::ipc::kTrayCommandSync + L"; ";
    return false;
  }
  const auto type = LauncherInfoSingle::Instance()->settings.GetAutoUpdateType();
  if (type == zm::utils::AUTO_UPDATE_DISABLED) {
    reason = String::Format(L"%s when auto update is \"%s\"", reason, zm::utils::AutoUpdateTypeToString(type));
    return false;
  }
  return true;
}

// Turns the instance into the host in a fixed order: window, host log, record, own request, and
// publication last. If the command is not allowed or the message to itself fails, it closes
// without publishing but still returns true, because the loop has to run to handle the close.
bool LauncherTrayApp::AttachAsHost() {
  String reason;
  if (!IsCommandAllowed(reason)) {
    WriteLog(LOG_INFO, reason);
    pvt_close();
    return true;
  }
  InstallHostCrashFilter();
  window_->InitHost();
  // Kept in a variable because it is logged twice, once to the startup log and once to the host
  // log that replaces it.
  const String received =
      String::Format(L"Host status received. Window: 0x%x; PID: %u; Generation: %s", window_->GetSafeHwnd(),
                     static_cast<std::uint32_t>(::getpid()), GenerationToString(OwnGeneration()));
  WriteLog(LOG_INFO, received);

  auto log = std::make_unique<TrayLog>();
  bool opened = InitTrayLog(PathVariable(L"WORKING_DIR_UNC"), *log, L"_host", true);
  opened = log->OpenShared() || opened;
  log->SetEnabled(opened);
  pvt_useLog(std::move(log));
  LogStartInfo(PathVariable(L"LAUNCHER_TRAY_FILE"));
  WriteLog(LOG_INFO, received);

  // The window and process id must be in the record before it is published, as guests address
  // their messages with them.
  hostStatus_->Write(window_->GetSafeHwnd(), static_cast<std::uint32_t>(::getpid()),
                     static_cast<std::uint32_t>(OwnGeneration()));
  // The host's own startup request travels the same way as a guest's, so the window handles both
  // alike.
  if (!SendCliRequest(window_->GetSafeHwnd(), request_.protocol, request_.command)) {
    LogInternalError(L"Unexpected fail when sending message to self, closing");
    pvt_close();
    return true;
  }
  // Instances waiting to bind may read the record now.
  hostStatus_->Open(zm::ipc::SharedMemory::kPublish);
  return true;
}

bool LauncherTrayApp::AttachAsGuest() {
  // These values come from the record the host filled in AttachAsHost.
  const std::uint32_t hostWindow = hostStatus_->GetWindow();
  const std::uint32_t hostPid = hostStatus_->GetPid();
  WriteLog(LOG_INFO, String::Format(L"Host window: 0x%x; PID: %u; Generation: %s", hostWindow, hostPid,
                                    GenerationToString(OwnGeneration())));
  // The result is not needed: the guest closes either way, and SendMessageToHost has already
  // logged a failure.
  SendCliRequest(hostWindow, request_.protocol, request_.command);
  // The update mutex stays held until this instance ends.
  pvt_close();
  return true;
}

// Asks a running host to stop. If the claim finds no host, the record is just released again and
// nothing is waited for. The window is created even here, since it is the message's sender and
// pvt_close ends the loop through it.
bool LauncherTrayApp::PerformShutdownRequest() {
  pvt_createWindow();
  WriteLog(LOG_INFO, L"Performing shutdown request");
  hostStatus_ = std::make_unique<zm::ipc::protocol_v1::MasterTrayInfo>();
  hostStatus_->Open(zm::ipc::SharedMemory::kClaim);
  std::uint32_t waitFor = 0;
  if (hostStatus_->state == zm::ipc::SharedMemory::kAttached) {
    const std::uint32_t hostWindow = hostStatus_->GetWindow();
    const std::uint32_t hostPid = hostStatus_->GetPid();
    String hostLocUid;
    // Read before the command is sent, because the host may be gone afterwards and its location
    // could no longer be looked up.
    GetProcessLocationUidByPid(static_cast<pid_t>(hostPid), hostLocUid);
    // A host running from another location still gets the command, but only one from this same
    // location is waited for.
    if (SendCliRequest(hostWindow, 1, zm::ipc::kTrayCommandShutdown) && !hostLocUid.empty() &&
        hostLocUid == ProcessIdentity::Instance().GetLocationUid()) {
      waitFor = hostPid;
    }
  }
  // Released before the wait, so this instance does not hold on to the record while the host is
  // ending.
  hostStatus_->Open(zm::ipc::SharedMemory::kRelease);
  if (waitFor != 0) {
    WriteLog(LOG_INFO, L"Waiting for host process to finish...");
    zm::win32::HRESULT failure = 0;
    // A host that hangs must not keep this instance forever.
    if (!WaitForProcessEnd(waitFor, kHostShutdownWaitMs, failure)) {
      WriteLog(LOG_WARNING, zm::utils::FormatErrorCode(L"Failed to wait for host process to finish.", failure));
    }
  }
  pvt_close();
  return true;
}

// Sets the type and protocol itself and leaves the other fields to BuildDefaultSyncMessage.
// Protocols other than 1 are refused before a message is built.
bool LauncherTrayApp::SendCliRequest(std::uint32_t target, std::int32_t protocol, const String& command) {
  if (protocol != 1) {
    LogInternalError(L"Not implemented protocol message");
    return false;
  }
  zm::ipc::protocol_v1::Message message;
  message.type = command;
  message.protocol = protocol;
  BuildDefaultSyncMessage(message);
  return SendMessageToHost(target, message);
}

// Fills the message from the configuration, the process identity and the parsed request. It leaves
// type and protocol alone, so the caller has to set them.
void LauncherTrayApp::BuildDefaultSyncMessage(zm::ipc::protocol_v1::Message& message) {
  auto config = LauncherInfoSingle::Instance();
  const auto& settings = config->settings;
  message.key = kBuiltInGameKey;
  message.root = PathVariable(L"WORKING_DIR_UNC");
  message.locUid = ProcessIdentity::Instance().GetLocationUid();
  message.check_timeout = settings.GetAutoUpdateCheckPeriod();
  message.install_timeout = settings.GetAutoUpdateInstallPeriod();
  // An instance started without a caller uses the separate first-check period; otherwise the first
  // check waits as long as the later ones.
  message.first_check_timeout = TraySettings::Instance().started_without_caller
                                    ? settings.GetAutoUpdateFirstCheckPeriod()
                                    : settings.GetAutoUpdateCheckPeriod();
  message.update = static_cast<std::int32_t>(settings.GetAutoUpdateType());
  message.pid = request_.callerPid;
  message.mode = request_.callerMode;
  message.force_op_timeout = request_.forceTimeout;
  message.upgraded = request_.upgraded;
  message.title = settings.GetGameTitle();
}

bool LauncherTrayApp::SendMessageToHost(std::uint32_t target, const zm::ipc::protocol_v1::Message& message) {
  WriteLog(LOG_INFO, String::Format(L"Sending message: %s", message.ToString()));
  zm::platform::SystemError error;
  // Without a window the sender is 0.
  const std::uint32_t sender = window_ ? window_->GetSafeHwnd() : 0;
  if (zm::ipc::SendMessage(message, target, sender, zm::ipc::kCopyDataTimeoutMs, &error)) return true;
  String text = String::Format(L"Message was not processed by host 0x%x", target);
  // Code 0 means no system error was reported, so the log line then carries only the target and
  // the message.
  if (error.code != 0) {
    text += L" (" + zm::utils::GetSystemErrorText(zm::win32::HResultFromWin32(error.code)) + L")";
  }
  text += L" : " + message.ToString();
  WriteLog(LOG_ERROR, text);
  return false;
}

// Called by the window through its releaseHostStatus callback. The log is closed before the record
// is released, so another instance can claim the record only after that. The window exists before
// hostStatus_ does, hence the null test.
void LauncherTrayApp::ReleaseHostStatus() {
  WriteLog(LOG_INFO, L"Explicitly releasing host status, log is stopped");
  if (log_) log_->CloseOwn();
  if (hostStatus_) hostStatus_->Open(zm::ipc::SharedMemory::kRelease);
}
