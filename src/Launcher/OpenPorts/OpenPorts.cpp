/*
 * Changes the firewall rules in three passes and packs the outcome into one number that survives
 * as a process exit word. Execute does the work: it binds both firewalls, then disables, removes
 * and adds rules, and stops at the first failure. RunForPage is the other side: it starts the
 * launcher again, waits, and turns the exit word back into a log line and a text key. Both sides
 * rely on the same split of the result, with the step in the hundreds and the error class in the
 * last two digits.
 */
#include "Launcher/OpenPorts/OpenPorts.h"

#include <algorithm>

#include "Base/Errors/ErrorText.h"
#include "Base/Errors/ShellExecuteError.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Launcher/Firewall/Firewall.h"
#include "Launcher/Firewall/HostFirewallPorts.h"
#include "Launcher/OpenPorts/ListenPorts.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Processes/ProgramRun.h"

using zm::win32::HRESULT;

namespace {

// The bases are multiples of 100 so that a class can be added and later split off with a
// remainder. Their order is not the running order: removing (400) comes before adding (300).
constexpr std::uint32_t kBaseBind = 0;
constexpr std::uint32_t kBaseDisable = 200;
constexpr std::uint32_t kBaseAdd = 300;
constexpr std::uint32_t kBaseRemove = 400;

// The table is read in both directions, so each class and each code may appear in one row only;
// the first match wins.
const struct {
  std::uint32_t errorClass;
  HRESULT code;
} kClasses[] = {
    {0, zm::win32::S_OK},
    {1, zm::win32::E_ACCESSDENIED},
    {2, zm::win32::HResultFromWin32(zm::win32::EPT_S_NOT_REGISTERED)},
    {3, zm::win32::HResultFromWin32(zm::win32::ERROR_FILE_NOT_FOUND)},
    {4, zm::win32::HResultFromWin32(zm::win32::ERROR_ALREADY_EXISTS)},
};
// This class has no row above, so the way back is lossy: an unlisted code becomes 5, and 5 becomes
// E_FAIL.
constexpr std::uint32_t kOtherClass = 5;

// One pass over a rule list: a line before and after each rule, and on the
// first failure the result word takes the step and its class.
template <class Operation>
bool RunStep(const std::vector<FirewallRule>& rules, const wchar_t* before, const wchar_t* after, std::uint32_t base,
             const OpenPorts::Handler& log, zm::utils::TerminationCode& result, Operation operation) {
  // An empty list counts as success. Access denied while adding, for example, gives 300 + 1 = 301,
  // and the remaining rules are not tried. On success the result word is left as it was, so the
  // next step can follow.
  for (const FirewallRule& rule : rules) {
    log(zm::String::Format(before, rule.name, rule.applicationPath));
    const HRESULT code = operation(rule);
    log(zm::utils::FormatErrorCode(after, code));
    if (zm::win32::Failed(code)) {
      result.SetResult(base + OpenPorts::HresultToClass(code));
      return false;
    }
  }
  return true;
}

}  // namespace

zm::utils::TerminationCode OpenPorts::Execute(const Handler& errorHandler, const Handler& logHandler) {
  auto& paths = zm::utils::LauncherPaths::Instance().GetPaths();
  const auto host = zm::platform::firewall::MakeSystemHostFirewall();
  return Execute(errorHandler, logHandler, *host,
                 ListenPortsFrom(ReadConfiguredFirstPort(paths.GetLauncherInfoFilePath())));
}

zm::utils::TerminationCode OpenPorts::Execute(const Handler& errorHandler, const Handler& logHandler,
                                              zm::platform::firewall::HostFirewall& host,
                                              const zm::platform::firewall::PortRange& ports) {
  zm::utils::TerminationCode result;
  result.Init(zm::utils::CM_OPEN_PORTS, zm::utils::CR_OPERATION_FINISHED);
  // Both handlers are installed before the firewall is bound, so that messages from the binding
  // reach them too.
  SetFirewallErrorHandler(errorHandler);
  // A search that finds nothing is progress, not an error.
  SetFirewallNoteHandler(logHandler);

  Firewall firewall;
  HRESULT bound = firewall.Bind();
  // The host's firewall is bound with ours: one it cannot manage ends the
  // job before any rule changes.
  auto& paths = zm::utils::LauncherPaths::Instance().GetPaths();
  // The path names the launcher's own program, built from the same two parts as the one RunForPage
  // starts.
  HostFirewallPorts hostPorts(host, ports,
                              zm::String::Format(L"%s/%s", paths.GetWorkingDir(), paths.GetLauncherFile()),
                              logHandler);
  // The second binding is tried only after the first succeeded, so bound holds the first failure,
  // and the check below serves both.
  if (zm::win32::Succeeded(bound)) bound = hostPorts.Bind();
  if (zm::win32::Failed(bound)) {
    logHandler(zm::utils::FormatErrorCode(L"Firewall binding failed", bound));
    result.SetResult(kBaseBind + HresultToClass(bound));
    return result;
  }
  // The same mask serves disabling and removing, so both passes compare rules by the same fields.
  // The && chain keeps the order: nothing is added unless the old rules were dealt with, and the
  // result names the step that failed first.
  const FirewallRuleMask mask = MakeOpenPortsMask();
  // Enabled blocking rules of the same programs and directions are turned
  // off and earlier allowing rules removed, whatever their names, so a
  // second run replaces the rules instead of doubling them. Each rule added
  // opens its ports in the host's firewall.
  if (RunStep(MakeBlockRules(), L"Disable block rules: name=\"%s\"; path=\"%s\"", L"Disable block rules",
              kBaseDisable, logHandler, result,
              [&](const FirewallRule& rule) { return firewall.setRulesEnabled(rule, mask, false); }) &&
      RunStep(MakeAllowRules(), L"Remove allow rules: name=\"%s\"; path=\"%s\"", L"Remove allow rules", kBaseRemove,
              logHandler, result, [&](const FirewallRule& rule) { return firewall.removeRules(rule, mask); })) {
    RunStep(MakeAllowRules(), L"Add allow rule: name=\"%s\"; path=\"%s\"", L"Add allow rule", kBaseAdd, logHandler,
            result, [&](const FirewallRule& rule) {
              // The host's ports are opened only for a rule that was really added; a failure of
              // either call is reported as a failed add, base 300.
              const HRESULT added = firewall.addRule(rule);
              return zm::win32::Failed(added) ? added : hostPorts.Open(rule);
            });
  }
  return result;
}

OpenPorts::Handler OpenPorts::MakeConsoleSink() { return &PrintFirewallMessage; }

bool OpenPorts::RunElevated() { return RunForPage().succeeded; }

OpenPorts::Answer OpenPorts::RunForPage() {
  auto& paths = zm::utils::LauncherPaths::Instance().GetPaths();
  const zm::String program = zm::String::Format(L"%s/%s", paths.GetWorkingDir(), paths.GetLauncherFile());
  zm::utils::WriteLog(zm::utils::LOG_INFO, L"Starting openports operation...");

  // The copy runs with the user's rights: the rule store is the user's own,
  // and polkit asks the user where the host's firewall needs more.
  Answer answer;
  std::optional<std::uint32_t> word;
  zm::platform::SystemError error;
  // False means that there was no run to wait for. The answer then keeps its defaults: not
  // succeeded, with the text for an unknown error.
  if (!zm::platform::RunProgramAndWait(zm::platform::NativeFileName(program.ToUtf8()), {"-openports"},
                                       zm::String(paths.GetWorkingDir()).ToUtf8(), word, error)) {
    zm::platform::ShellExecuteInfo info;
    zm::utils::WriteLog(zm::utils::LOG_ERROR,
                        zm::utils::FormatShellExecuteError(L"Failed to start process", info,
                                                           zm::win32::HResultFromWin32(error.code)));
    return answer;
  }
  // The program ran but left no exit word, so there is no result to decode and the default answer
  // stands.
  if (!word) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR, zm::utils::FormatErrorCode(L"Failed to retrieve exit code",
                                                                         zm::win32::HResultFromWin32(error.code)));
    return answer;
  }
  // The key is set for success and failure alike; the word is decoded again below only to choose
  // the log line and the flag.
  answer.pageText = PageTextKey(*word);
  zm::utils::TerminationCode code;
  code.SetCode(*word);
  if (code.GetResult() == 0) {
    zm::utils::WriteLog(zm::utils::LOG_INFO, L"Openports succeed");
    answer.succeeded = true;
    return answer;
  }
  zm::utils::WriteLog(zm::utils::LOG_ERROR, DescribeResult(*word));
  return answer;
}

const wchar_t* OpenPorts::PageTextKey(std::uint32_t exitWord) {
  zm::utils::TerminationCode code;
  code.SetCode(exitWord);
  const std::uint32_t r = code.GetResult();
  if (r == 0) return L"OPENPORTS_SUCCEED";
  // Only the class decides the text, whatever the step: 201 and 401 both mean access denied.
  // Larger remainders are folded into 5, and classes 3 to 5 share the unknown text, as does a
  // result such as 200 with class 0.
  switch (std::min<std::uint32_t>(r % 100, kOtherClass)) {
    case 1:
      return L"OPENPORTS_ERROR_ACCESS_DENIED";
    case 2:
      return L"OPENPORTS_ERROR_FIREWALL_UNMANAGED";
    default:
      return L"OPENPORTS_ERROR_UNKNOWN";
  }
}

zm::String OpenPorts::DescribeResult(std::uint32_t exitCode) {
  zm::utils::TerminationCode code;
  code.SetCode(exitCode);
  const std::uint32_t r = code.GetResult();
  // 301 splits into base 300 and class 1. Results beyond the known range are clamped: 512 gives
  // min(500, 400) = 400 and min(12, 5) = 5, so it reads as a failed removal with E_FAIL.
  const std::uint32_t base = std::min<std::uint32_t>(r - r % 100, kBaseRemove);
  const std::uint32_t errorClass = std::min<std::uint32_t>(r % 100, kOtherClass);
  const zm::String name = OperationName(base);
  if (errorClass == 0) return zm::String::Format(L"%s: succeed", name);
  return zm::utils::FormatErrorCode(zm::String::Format(L"%s failed", name), ClassToHresult(errorClass));
}

zm::String OpenPorts::OperationName(std::uint32_t base) {
  switch (base) {
    // DescribeResult passes this base for results from 100 to 199.
    case 100:
      return L"Firewall rule search";
    case kBaseDisable:
      return L"Disable firewall rule";
    case kBaseAdd:
      return L"Add firewall rule";
    case kBaseRemove:
      return L"Remove firewall rule";
    default:
      return L"Openports operation";
  }
}

std::uint32_t OpenPorts::HresultToClass(HRESULT code) {
  for (const auto& row : kClasses) {
    if (row.code == code) return row.errorClass;
  }
  return kOtherClass;
}

// For a known class this gives back the code it was made from; any class without a row becomes a
// general failure, so the log line still has an error to show.
HRESULT OpenPorts::ClassToHresult(std::uint32_t errorClass) {
  for (const auto& row : kClasses) {
    if (row.errorClass == errorClass) return row.code;
  }
  return zm::win32::E_FAIL;
}
