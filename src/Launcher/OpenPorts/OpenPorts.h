#pragma once
// The open-ports job: the launcher and the game client become exceptions of
// the firewall, and the ports the launcher listens on are opened in the
// host's own firewall. A launcher runs it as a second copy of itself with
// "-openports" and reads the outcome from that copy's exit word: mode 4,
// reason 17, and as result the failing step's base (0 binding, 200
// disabling, 300 adding, 400 removing) plus the error class (0 success,
// 1 access denied, 2 firewall service missing, 3 not found, 4 already
// exists, 5 anything else).

#include <cstdint>
#include <functional>

#include "Base/Errors/TerminationCode.h"
#include "Base/Text/String.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Platform/Firewall/HostFirewall.h"

class OpenPorts {
 public:
  using Handler = std::function<void(const zm::String&)>;

  // The job. errorHandler receives the firewall code's reports of
  // failures, logHandler the job's progress lines and the firewall's notes. In the open-ports mode both are
  // MakeConsoleSink(), and the word returned is the process's exit word.
  // The host's firewall is the system's, the ports those of the launcher's
  // configuration.
  static zm::utils::TerminationCode Execute(const Handler& errorHandler, const Handler& logHandler);
  static zm::utils::TerminationCode Execute(const Handler& errorHandler, const Handler& logHandler,
                                            zm::platform::firewall::HostFirewall& host,
                                            const zm::platform::firewall::PortRange& ports);

  // Each text and a line end to the standard output (UTF-8).
  static Handler MakeConsoleSink();

  // Runs "<WORKING_DIR>/<LAUNCHER_FILE> -openports" and waits for it: true
  // when its job succeeded; the log says why not.
  static bool RunElevated();

  // The same run, with the key of the launcher's text that tells the page
  // the outcome and what the player can do about a failure.
  struct Answer {
    bool succeeded = false;
    const wchar_t* pageText = L"OPENPORTS_ERROR_UNKNOWN";
  };
  static Answer RunForPage();
  static const wchar_t* PageTextKey(std::uint32_t exitWord);

  // The step and the class of an exit word, as a log line.
  static zm::String DescribeResult(std::uint32_t exitCode);

  static zm::String OperationName(std::uint32_t base);
  static std::uint32_t HresultToClass(zm::win32::HRESULT code);
  static zm::win32::HRESULT ClassToHresult(std::uint32_t errorClass);
};
