#pragma once
// The one place every failure of the firewall code is told: a process-wide
// reporter with a replaceable handler, the launcher's log by default and the
// standard output in the open-ports mode.

#include <cstdint>
#include <functional>
#include <mutex>

#include "Base/Text/String.h"

using FirewallMessageHandler = std::function<void(const zm::String&)>;

// The text as a warning in the launcher's log.
void LogFirewallMessage(const zm::String& text);
// The text and a line end on the standard output (UTF-8).
void PrintFirewallMessage(const zm::String& text);

void SetFirewallErrorHandler(FirewallMessageHandler handler);

namespace zm::impl {

class FirewallErrorReporter {
 public:
  static FirewallErrorReporter& Instance();

  void SetHandler(FirewallMessageHandler handler);
  // "Firewall internal error: <text>; code: 0x<code>; sys_info: <system text>"
  // to the handler. The handler runs under the reporter's lock: it must not
  // report itself.
  void Report(const zm::String& text, std::int32_t code);

 private:
  FirewallErrorReporter();

  std::mutex lock_;
  FirewallMessageHandler handler_;
};

}  // namespace zm::impl
