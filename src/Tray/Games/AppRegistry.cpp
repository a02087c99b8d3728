/*
 * Keeps the schedule of the registered games: when each is next due, and whether due games may go
 * ahead at all. Registration data and state sit in two maps that Register fills and Cancel empties
 * together with the two order lists, so code that walks a list looks up the maps without testing
 * the result. OnTimer drives the rest: it takes the elapsed seconds off the countdowns, then
 * checks for running games and starts or ends the idle wait. Changes just mark the due list and
 * the display names stale; both are rebuilt when next asked for.
 */
#include "Tray/Games/AppRegistry.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "Base/Errors/ErrorText.h"
#include "Base/Log/Log.h"
#include "Content/Config/ConfigTexts.h"
#include "Content/Config/LauncherInfo.h"
#include "Platform/Time/Clock.h"
#include "Tray/Messaging/IpcMessage.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/Processes/ProcessQueries.h"
#include "Tray/Diagnostics/TrayLog.h"
#include "Tray/Settings/TraySettings.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

// Paths of either platform's form end at either separator.
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Trailing separators go first, so "/opt/foo/" gives "foo" and not an empty text. A root made only
// of separators gives an empty text.
String LastComponent(const String& root) {
  String folder = root;
  while (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
  const auto last = std::find_if(folder.rbegin(), folder.rend(), IsSeparator);
  // rend() - last is the number of characters up to and including the separator: in "/opt/foo"
  // that is 5, and substr(5) is "foo".
  return last == folder.rend() ? folder : String(folder.substr(static_cast<std::size_t>(folder.rend() - last)));
}

}  // namespace

String AppInfo::ToString() const {
  return String::Format(
      L"key=%s; locUid=%s; protocol=%d; update=%s; install_timeout=%d; check_timeout=%d; first_check_timeout=%d; "
      L"title=%s; root=%s",
      key, locUid, protocol, zm::utils::AutoUpdateTypeToString(static_cast<std::uint32_t>(update)), install_timeout,
      check_timeout, first_check_timeout, title, root);
}

AppState::AppState() : user_accepted_install(!TraySettings::Instance().install_confirmation) {}

String AppState::ToString() const {
  return String::Format(
      L"time_to_call=%I64d; has_updates=%d; tracked_op=%d; incomplete_install=%d; user_accepted_install=%d; "
      L"broken=%d; notification_flags: 0x%x",
      time_to_call, has_updates ? 1 : 0, tracked_op, incomplete_install ? 1 : 0, user_accepted_install ? 1 : 0,
      broken ? 1 : 0, notification_flags);
}

AppInfo zm::ipc::protocol_v1::Message::ToAppInfo() const {
  AppInfo info;
  info.key = key;
  info.root = root;
  info.locUid = locUid;
  info.title = title;
  info.install_timeout = install_timeout;
  info.check_timeout = check_timeout;
  info.protocol = protocol;
  // Maps the message's number into 1 to 4: 0 becomes 1, 1 to 3 stay, and a negative value or one
  // from 4 up becomes 4.
  info.update = update == 0 ? 1 : (update >= 4 || update < 0 ? 4 : update);
  // Unless the tray was started without a caller, the first countdown is as long as the later
  // ones.
  info.first_check_timeout = TraySettings::Instance().started_without_caller ? first_check_timeout : check_timeout;
  if (info.title.empty()) {
    auto apps = KnownApps::Instance();
    info.title = GetLocalizedGameTitle(key);
  }
  info.folder_name = LastComponent(root);
  return info;
}

zm::win32::HRESULT FindRunningKnownApps(bool& found) {
  std::vector<String> files;
  {
    // The inner block frees the list's lock before the process search, which works on the copied
    // names.
    auto apps = KnownApps::Instance();
    files = apps->GetClientFiles();
  }
  return FindRunningProcessesByName(files, found);
}

// An empty function selects the default. The start tick is read here so that the first OnTimer
// counts from construction; from 0 it would take the clock's whole running time off the
// countdowns.
AppRegistry::AppRegistry(TickSource ticks, RunningAppsQuery runningApps)
    : ticks_(ticks ? std::move(ticks) : TickSource([] { return zm::platform::GetClock().BootTimeMs(); })),
      runningApps_(runningApps ? std::move(runningApps) : RunningAppsQuery(FindRunningKnownApps)) {
  last_tick_ = pvt_nowSeconds();
}

// Part seconds are cut off but not lost, since differences are taken between whole readings: 1999
// ms is 1 and 2001 ms is 2, so one second has passed.
std::int64_t AppRegistry::pvt_nowSeconds() const { return static_cast<std::int64_t>(ticks_() / 1000); }

// A new game starts with a fresh state and its first check timeout. A repeated registration
// replaces the AppInfo but keeps the state, with its updates and tracked runs, and just recomputes
// the countdown.
void AppRegistry::Register(const AppInfo& info) {
  due_cache_stale_ = true;
  display_names_stale_ = true;
  const bool isNew = infos_.count(info.locUid) == 0;
  if (isNew) {
    states_[info.locUid] = AppState();
    registration_order_.push_back(info.locUid);
    display_order_.push_back(info.locUid);
  }
  // Must precede the calls below: SetState and ResetTimeToCall ignore a game that infos_ does not
  // hold.
  infos_[info.locUid] = info;
  if (isNew) {
    AppState state = GetAppState(info.locUid);
    state.time_to_call = info.first_check_timeout;
    SetState(state, info.locUid);
    WriteLog(LOG_INFO, String::Format(L"Registered new app. %s ", info.ToString()));
  } else {
    ResetTimeToCall(info.locUid);
    WriteLog(LOG_INFO, String::Format(L"App registration updated. %s ", info.ToString()));
  }
}

void AppRegistry::Cancel(const String& locUid) {
  const auto found = infos_.find(locUid);
  if (found != infos_.end()) {
    // Logged before the erase, which ends the life of the entry that found points to.
    WriteLog(LOG_INFO, String::Format(L"App registration canceled. %s ", found->second.ToString()));
    infos_.erase(found);
    states_.erase(locUid);
    registration_order_.remove(locUid);
    display_order_.remove(locUid);
  }
  display_names_stale_ = true;
  due_cache_stale_ = true;
}

bool AppRegistry::IsRegistered(const String& locUid) const { return infos_.count(locUid) != 0; }

AppInfo AppRegistry::GetAppInfo(const String& locUid) const {
  const auto found = infos_.find(locUid);
  return found == infos_.end() ? AppInfo() : found->second;
}

AppState AppRegistry::GetAppState(const String& locUid) const {
  const auto found = states_.find(locUid);
  return found == states_.end() ? AppState() : found->second;
}

// Replaces the whole state. Callers edit a copy from GetAppState, so a copy taken before another
// SetState for the same game would undo that change when written back.
void AppRegistry::SetState(const AppState& state, const String& locUid) {
  if (!IsRegistered(locUid)) return;
  states_[locUid] = state;
  if (state.tracked_op < 0) {
    LogInternalError(String::Format(L"unsynchronized tracking: %s %s", locUid, state.ToString()));
  }
  due_cache_stale_ = true;
  if (TraySettings::Instance().log_app_state) {
    WriteLog(LOG_INFO,
             String::Format(L"<<app_state>> %s || %s", state.ToString(), infos_.find(locUid)->second.ToString()));
  }
}

// The period is check_timeout, or install_timeout when updates wait and the setting is to install.
// With 3600 and 600, a game with updates gets 600; if its installation is incomplete and 900
// seconds are left, the larger value, 900, stays.
void AppRegistry::ResetTimeToCall(const String& locUid) {
  if (!IsRegistered(locUid)) return;
  const AppInfo& info = infos_.find(locUid)->second;
  AppState state = GetAppState(locUid);
  std::int64_t period = info.check_timeout;
  if (state.has_updates && info.update == zm::utils::AUTO_UPDATE_INSTALL) period = info.install_timeout;
  if (state.incomplete_install) period = std::max(period, state.time_to_call);
  // An unchanged countdown is not written, which spares the due cache and the state log.
  if (period != state.time_to_call) {
    state.time_to_call = period;
    SetState(state, locUid);
  }
}

// Returns a copy, so a caller may cancel games while it walks the list.
std::list<String> AppRegistry::GetOrderedLocUids() {
  pvt_updateDisplayNames();
  return display_order_;
}

String AppRegistry::GetDisplayName(const String& locUid) {
  pvt_updateDisplayNames();
  const auto found = display_names_.find(locUid);
  return found == display_names_.end() ? String() : found->second;
}

std::list<String> AppRegistry::GetDueApps() {
  // Tested before the cache: both conditions hold back all games, whatever the cached list says.
  if (waiting_for_idle_ || HasTrackedOperations()) return {};
  if (!due_cache_stale_) return due_cache_;
  const bool incomplete = HasAppsWithIncompleteInstall();
  std::list<String> due;
  for (const String& locUid : registration_order_) {
    const AppState& state = states_.find(locUid)->second;
    const AppInfo& info = infos_.find(locUid)->second;
    if (state.broken) continue;
    // Once some game has an incomplete installation, only games in that condition can be due; the
    // others wait until it is finished.
    if (incomplete && !state.incomplete_install) continue;
    // Updates are already known here, so another check would bring nothing new; only the install
    // setting leaves something to run.
    if (state.has_updates && info.update != zm::utils::AUTO_UPDATE_INSTALL) continue;
    // OnTimer stops countdowns at 0, so the exact comparison finds those that have run out.
    if (state.time_to_call != 0) continue;
    due.push_back(locUid);
  }
  due_cache_ = due;
  due_cache_stale_ = false;
  return due;
}

String AppRegistry::GetNextDueApp() {
  const std::list<String> due = GetDueApps();
  return due.empty() ? String() : due.front();
}

bool AppRegistry::HasTrackedOperations() const {
  return std::any_of(states_.begin(), states_.end(), [](const auto& entry) { return entry.second.tracked_op > 0; });
}

bool AppRegistry::HasAppsWithIncompleteInstall() const {
  return std::any_of(states_.begin(), states_.end(),
                     [](const auto& entry) { return entry.second.incomplete_install; });
}

void AppRegistry::OnTimer() {
  const std::int64_t now = pvt_nowSeconds();
  // Can exceed 1 when the timer comes late or the machine slept; the whole gap is then counted at
  // once.
  const std::int64_t elapsed = now - last_tick_;
  // A clock that went back only sets a new starting point; no countdown grows.
  if (elapsed < 0) {
    last_tick_ = now;
    return;
  }
  if (elapsed == 0) return;
  last_tick_ = now;
  // Stops at 0: with 3 seconds left and 5 elapsed the difference is -2, which is below 1.
  if (idle_countdown_ > 0) idle_countdown_ = idle_countdown_ - elapsed < 1 ? 0 : idle_countdown_ - elapsed;
  // Countdowns stand still during the idle wait and during tracked operations; that time is
  // dropped, not made up for later.
  if (!waiting_for_idle_ && !HasTrackedOperations()) {
    const bool incomplete = HasAppsWithIncompleteInstall();
    for (const String& locUid : GetOrderedLocUids()) {
      AppState state = GetAppState(locUid);
      if (state.broken) continue;
      if (incomplete && !state.incomplete_install) continue;
      state.time_to_call = state.time_to_call - elapsed < 1 ? 0 : state.time_to_call - elapsed;
      SetState(state, locUid);
    }
  }
  due_cache_stale_ = true;
  // Comes after the countdown, so a game that reached 0 in this tick is checked against the
  // running games before OnTimer returns.
  CheckIdle();
}

// Tells whether the process query should run now: during a wait when its countdown has ended,
// otherwise when a game is due. This keeps the query from running on each tick.
bool AppRegistry::IsIdleWaitNeeded() {
  if (HasTrackedOperations()) return false;
  if (waiting_for_idle_) return idle_countdown_ == 0;
  return !GetNextDueApp().empty();
}

void AppRegistry::CheckIdle() {
  if (!IsIdleWaitNeeded()) return;
  bool found = false;
  const zm::win32::HRESULT result = runningApps_(found);
  // A failed query counts as busy, so nothing starts while it is unknown whether a game runs.
  if (!found && result >= 0) {
    StopWaitingForIdle();
    return;
  }
  // Logged on entry to the wait only; repeated checks during the wait stay silent.
  if (!waiting_for_idle_) {
    if (result < 0) {
      WriteLog(LOG_ERROR, zm::utils::FormatErrorCode(L"Failed to check known running applications", result));
    } else {
      WriteLog(LOG_INFO, L"Applications are not IDLE. Skip operations");
    }
  }
  StartWaitingForIdle(TraySettings::Instance().idle_check_period);
}

void AppRegistry::StartWaitingForIdle(std::int64_t period) {
  // Set before the early return, because CheckIdle also comes here during a wait to begin the next
  // check period.
  idle_countdown_ = period;
  if (waiting_for_idle_) return;
  WriteLog(LOG_INFO,
           String::Format(L"Start waiting for system to become IDLE, check period: %d", static_cast<std::int32_t>(period)));
  waiting_for_idle_ = true;
  // Puts due games back to a full period: one at 0 with a check timeout of 3600 has 3600 again, so
  // it does not start the moment the wait ends.
  for (const String& locUid : GetOrderedLocUids()) ResetTimeToCall(locUid);
}

void AppRegistry::StopWaitingForIdle() {
  idle_countdown_ = 0;
  if (!waiting_for_idle_) return;
  WriteLog(LOG_INFO, L"Stop waiting for system to become IDLE");
  waiting_for_idle_ = false;
}

void AppRegistry::pvt_updateDisplayNames() {
  if (!display_names_stale_) return;
  // Ordered by key, then root, by code unit; an equal pair keeps the first.
  using Entry = std::tuple<String, String, String>;
  auto byKeyAndRoot = [](const Entry& a, const Entry& b) {
    return std::tie(std::get<1>(a), std::get<2>(a)) < std::tie(std::get<1>(b), std::get<2>(b));
  };
  std::set<Entry, decltype(byKeyAndRoot)> entries(byKeyAndRoot);
  for (const String& locUid : display_order_) {
    const AppInfo& info = infos_.find(locUid)->second;
    // The entry holds its own copies of the texts, so display_order_ can be cleared and refilled
    // from the set.
    entries.insert(Entry(locUid, info.key, info.root));
  }
  display_order_.clear();
  display_names_.clear();
  // One repeated title adds the folder to all names, not just the equal ones: titles A, A, B in
  // folders a1, a2, b show as "A (a1)", "A (a2)" and "B (b)".
  bool clash = false;
  std::set<String> titles;
  for (const Entry& entry : entries) {
    if (!titles.insert(infos_.find(std::get<0>(entry))->second.title).second) {
      clash = true;
      break;
    }
  }
  for (const Entry& entry : entries) {
    const AppInfo& info = infos_.find(std::get<0>(entry))->second;
    display_names_[info.locUid] = clash ? info.title + String::Format(L" (%s)", info.folder_name) : info.title;
    display_order_.push_back(info.locUid);
  }
  display_names_stale_ = false;
}

String AppRegistry::DumpState() {
  if (registration_order_.empty()) return L"AppRegistry State: No apps";
  String text = String(L"\r\n") + L"AppRegistry State:\r\n" + L"waiting for IDLE: " + (waiting_for_idle_ ? L"1" : L"0") +
                L"\r\n";
  for (const String& locUid : GetOrderedLocUids()) {
    text += GetAppInfo(locUid).ToString() + L"; " + GetAppState(locUid).ToString() +
            L"; display_name=" + GetDisplayName(locUid) + L"\r\n";
  }
  return text;
}
