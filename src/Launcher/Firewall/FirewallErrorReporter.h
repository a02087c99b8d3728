#pragma once
// The one place every failure of the firewall code is told: a process-wide
// reporter with a replaceable handler, the launcher's log by default and the
// standard output in the open-ports mode. What is worth telling but no
// failure (a search that found nothing) goes to a handler of its own, plain.

#include <cstdint>
#include <functional>
#include <mutex>

#include "Base/Text/String.h"

using FirewallMessageHandler = std::function<void(const zm::String&)>;

// The text as a warning in the launcher's log.
void LogFirewallMessage(const zm::String& text);
// The text as information in the launcher's log.
void LogFirewallNote(const zm::String& text);
// The text and a line end on the standard output (UTF-8).
void PrintFirewallMessage(const zm::String& text);

void SetFirewallErrorHandler(FirewallMessageHandler handler);
void SetFirewallNoteHandler(FirewallMessageHandler handler);

namespace zm::impl {

class FirewallErrorReporter {
 public:
  static FirewallErrorReporter& Instance();

  void SetHandler(FirewallMessageHandler handler);
  // "Firewall internal error: <text>; code: 0x<code>; sys_info: <system text>"
  // to the handler. The handler runs under the reporter's lock: it must not
  // report itself.
  void Report(const zm::String& text, std::int32_t code);

  void SetNoteHandler(FirewallMessageHandler handler);
  // The text as it is to the note handler, under the same lock.
  void Note(const zm::String& text);

 private:
  FirewallErrorReporter();

  std::mutex lock_;
  FirewallMessageHandler handler_;
  FirewallMessageHandler noteHandler_;
};

}  // namespace zm::impl
