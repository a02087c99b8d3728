/*
 * Turns a command line into a TrayRequest in two stages: ParseTrayCommandLine settles the
 * protocol, then ParseProtocolV1Options reads the options belonging to it. Both strike the names
 * they know from one shared set, and what remains is reported as unknown. Values pass through
 * CheckOptionArity, and numbers also through ReadNumber, which log their own refusals so that
 * callers just return false.
 */
#include "Tray/Settings/TrayCommandLine.h"

#include <set>

#include "Base/Log/Log.h"
#include "Base/Process/CommandLineOptions.h"
#include "Base/Process/TrayCommands.h"
#include "Base/Text/NumberText.h"
#include "Tray/Settings/TraySettings.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

// Inclusive limit: mode 4 is accepted and 5 is refused.
constexpr std::uint32_t kMaxCallerMode = 4;

// Each option read takes exactly one value; a missing option or value fails.
const wchar_t* CheckOptionArity(const CommandLineOptions& options, const String& name) {
  // A null result means the refusal has been logged already.
  if (!options.Has(name)) {
    WriteLog(LOG_ERROR, String::Format(L"Option %s is not specified", name));
    return nullptr;
  }
  const unsigned count = options.GetValueCount(name);
  if (count == 0) {
    WriteLog(LOG_ERROR,
             String::Format(L"Option %s has not enough parameters: specified %d when %d required", name, count, 1));
    return nullptr;
  }
  // Surplus values cost only a warning; the first one is used.
  if (count > 1) {
    WriteLog(LOG_WARNING, String::Format(L"Option %s has excessive parameters, only %d of %d are used", name, 1, count));
  }
  return options.GetValue(name, 0);
}

void RefuseValue(const String& name, const wchar_t* value) {
  WriteLog(LOG_ERROR, String::Format(L"Option \"%s\" has invalid value \"%s\"", name, value));
}

// The option's value as a number, and accepted by the check; refused values
// are logged.
template <typename Check>
bool ReadNumber(const CommandLineOptions& options, const String& name, std::int32_t& number, Check accept) {
  const wchar_t* value = CheckOptionArity(options, name);
  if (!value) return false;
  // The check runs only on text that parsed. A refused number may still sit in the output, so
  // callers copy it into the request only after success.
  if (!zm::utils::ParseInt32(value, number) || !accept(number)) {
    RefuseValue(name, value);
    return false;
  }
  return true;
}

bool ParseProtocolV1Options(const CommandLineOptions& options, std::set<String>& unread, TrayRequest& request) {
  unread.erase(L"-command");
  const wchar_t* command = CheckOptionArity(options, L"-command");
  if (!command) return false;
  if (IsTrayCommandWord(command)) request.command = command;
  if (request.command.empty()) {
    WriteLog(LOG_ERROR, String::Format(L"Unsupported command requested: %s", command));
    return false;
  }

  if (options.Has(L"-caller_pid")) {
    unread.erase(L"-caller_pid");
    std::int32_t pid = 0;
    // Zero is refused because callerPid 0 stands for a request without a caller. Negative numbers
    // pass and wrap around in the cast, so -2 becomes 4294967294.
    if (!ReadNumber(options, L"-caller_pid", pid, [](std::int32_t n) { return n != 0; })) return false;
    request.callerPid = static_cast<std::uint32_t>(pid);
  }

  unread.erase(L"-caller_mode");
  // Set even without the option, so a value already in the request does not survive.
  request.callerMode = 0;
  if (options.Has(L"-caller_mode")) {
    std::int32_t mode = 0;
    auto inRange = [](std::int32_t n) { return n >= 0 && static_cast<std::uint32_t>(n) <= kMaxCallerMode; };
    if (!ReadNumber(options, L"-caller_mode", mode, inRange)) return false;
    request.callerMode = static_cast<std::uint32_t>(mode);
  }

  if (options.Has(L"-force_timeout")) {
    unread.erase(L"-force_timeout");
    std::int32_t timeout = 0;
    // A negative time-out would later count as some 136 years.
    if (!ReadNumber(options, L"-force_timeout", timeout, [](std::int32_t n) { return n >= 0; })) return false;
    request.forceTimeout = timeout;
  }

  request.shutdownRequested = request.protocol == 1 && request.command == zm::ipc::kTrayCommandShutdown;
  unread.erase(L"-upgraded");
  // A bare flag: its presence alone counts, and values after it are not looked at.
  request.upgraded = options.Has(L"-upgraded");
  return true;
}

}  // namespace

bool IsTrayCommandWord(const String& word) {
  using namespace zm::ipc;
  for (const wchar_t* known :
       {kTrayCommandSync, kTrayCommandTransfer, kTrayCommandShutdown, kTrayCommandNotifyStarted,
        kTrayCommandNotifyUpdateAvailable, kTrayCommandNotifyUpdateSucceed, kTrayCommandNotifyUpdateDelayed}) {
    if (word == known) return true;
  }
  return false;
}

bool ParseTrayCommandLine(const wchar_t* commandLine, TrayRequest& request) {
  CommandLineOptions options(commandLine);
  if (options.GetOptionNames().empty()) {
    const String fallback = String::Format(L"-protocol %d -command %s", 1, zm::ipc::kTrayCommandSync);
    WriteLog(LOG_INFO, String::Format(L"Using default CL request %s", fallback));
    options.Parse(fallback.c_str());
  }
  // Taken after the fallback was parsed, so the default request's names are in it too. It is a
  // copy; erasing from it leaves the options readable.
  std::set<String> unread = options.GetOptionNames();

  unread.erase(L"-protocol");
  const wchar_t* protocol = CheckOptionArity(options, L"-protocol");
  if (!protocol) return false;
  // Compared as text, not as a number, so "01" is refused although it equals 1.
  if (String(protocol) != String::Format(L"%d", 1)) {
    WriteLog(LOG_ERROR, String::Format(L"Unsupported protocol requested: %s", protocol));
    return false;
  }
  request.protocol = 1;
  WriteLog(LOG_INFO, String::Format(L"Processing CLI request with protocol %d", request.protocol));

  if (!ParseProtocolV1Options(options, unread, request)) return false;
  // Reached only by a fully accepted request; a refused one leaves the setting as it was.
  TraySettings::Instance().started_without_caller = request.callerPid == 0;

  if (!unread.empty()) {
    String names;
    // The set is sorted, so leftovers -b and -a are logged as "-a; -b; ".
    for (const String& name : unread) names += name + L"; ";
    WriteLog(LOG_WARNING, L"Unknown command line options: " + names);
  }
  return true;
}

