/*
 * Passes the firewall code's messages to two replaceable handlers, one for failures and one for
 * notes, held by a single process-wide reporter. The free functions are either ready-made handlers
 * or setters that forward to that reporter. Setting and calling a handler take the same mutex, so
 * a handler is not swapped while it runs.
 */
#include "Launcher/Firewall/FirewallErrorReporter.h"

#include <cstdio>

#include "Base/Errors/ErrorText.h"
#include "Base/Log/Log.h"

void LogFirewallMessage(const zm::String& text) { zm::utils::WriteLog(zm::utils::LOG_WARNING, text); }

void LogFirewallNote(const zm::String& text) { zm::utils::WriteLog(zm::utils::LOG_INFO, text); }

void PrintFirewallMessage(const zm::String& text) {
  const std::string line = text.ToUtf8() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Flushed per message, so that a reader on a pipe gets the line at once and not when the buffer
  // fills.
  std::fflush(stdout);
}

void SetFirewallErrorHandler(FirewallMessageHandler handler) {
  zm::impl::FirewallErrorReporter::Instance().SetHandler(std::move(handler));
}

void SetFirewallNoteHandler(FirewallMessageHandler handler) {
  zm::impl::FirewallErrorReporter::Instance().SetNoteHandler(std::move(handler));
}

namespace zm::impl {

namespace {
// Made during static initialisation, as the reporter must exist before any
// firewall code runs.
[[maybe_unused]] FirewallErrorReporter& g_reporter = FirewallErrorReporter::Instance();
}  // namespace

FirewallErrorReporter& FirewallErrorReporter::Instance() {
  static FirewallErrorReporter reporter;
  return reporter;
}

FirewallErrorReporter::FirewallErrorReporter() : handler_(&LogFirewallMessage), noteHandler_(&LogFirewallNote) {}

void FirewallErrorReporter::SetHandler(FirewallMessageHandler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  handler_ = std::move(handler);
}

// The mutex is not recursive, so the handler must not write a note or set a handler either. An
// empty handler drops the message. The code is padded to eight hex digits: 5 shows as 0x00000005.
void FirewallErrorReporter::Report(const zm::String& text, std::int32_t code) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!handler_) return;
  handler_(zm::String::Format(L"Firewall internal error: %s; code: 0x%08lx; sys_info: %s", text, code,
                              zm::utils::GetSystemErrorText(code)));
}

void FirewallErrorReporter::SetNoteHandler(FirewallMessageHandler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  noteHandler_ = std::move(handler);
}

void FirewallErrorReporter::Note(const zm::String& text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (noteHandler_) noteHandler_(text);
}

}  // namespace zm::impl
