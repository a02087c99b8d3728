/*
 * Dispatches messages by protocol number and type, for blocks from other instances and for the
 * host's own message objects. Both ways look up the handler first and then run the filters and the
 * handler through pvt_run, so filtering is the same for both. Problems with an incoming block are
 * answered with 0 rather than thrown.
 */
#include "Tray/Messaging/MessageRouter.h"

#include "Base/Log/Log.h"
#include "Tray/Diagnostics/TrayLog.h"
#include "Tray/Settings/TraySettings.h"

namespace zm::ipc {

using utils::LOG_INFO;
using utils::LOG_WARNING;
using utils::WriteLog;

void MessageRouter::SetHandler(std::uint32_t protocol, const String& type, Handler handler) {
  // A second handler for the same pair replaces the first.
  handlers_[{protocol, type}] = std::move(handler);
}

void MessageRouter::SetFilter(const String& name, Filter filter) { filters_[name] = std::move(filter); }

void MessageRouter::Clear() {
  handlers_.clear();
  filters_.clear();
}

std::intptr_t MessageRouter::OnCopyData(std::uint32_t, const CopyData& data) {
  const std::vector<std::uint8_t>& bytes = data.bytes;
  if (bytes.empty()) return 0;
  EnvelopeHeader header;
  if (!ParseEnvelope(bytes.data(), bytes.size(), header)) {
    // Logging a bad block is a setting, as the text spells out each byte and grows with the block.
    if (TraySettings::Instance().log_bad_messages) {
      String text = String::Format(L"Failed to read message header, skipping. blob size: %u; blob data:",
                                   static_cast<std::uint32_t>(bytes.size()));
      for (const std::uint8_t byte : bytes) text += String::Format(L" 0x%02x", static_cast<unsigned>(byte));
      WriteLog(LOG_WARNING, text);
    }
    return 0;
  }
  // Looked up from the envelope alone, so the payload of an unknown type is never read.
  const Handler* handler = pvt_findHandler(header.protocol, header.type);
  if (!handler) return 0;
  protocol_v1::Message message;
  if (!message.LoadPayload(header, bytes.data(), bytes.size())) {
    WriteLog(LOG_WARNING,
             String::Format(L"Message loading failed. protocol=%d; type=%s", message.protocol, message.type));
    return 0;
  }
  // The sender sees 1 for true, the one answer that SendMessage takes as success.
  return pvt_run(*handler, message) ? 1 : 0;
}

bool MessageRouter::HandleOwn(const protocol_v1::Message& message) {
  const Handler* handler = pvt_findHandler(static_cast<std::uint32_t>(message.protocol), message.type);
  return handler && pvt_run(*handler, message);
}

const MessageRouter::Handler* MessageRouter::pvt_findHandler(std::uint32_t protocol, const String& type) const {
  const auto found = handlers_.find({protocol, type});
  // An empty function stored for the pair is treated like a missing entry, since calling it would
  // throw.
  if (found == handlers_.end() || !found->second) {
    WriteLog(LOG_WARNING,
             String::Format(L"Unknown message: handler was not found. protocol=%u; type=%s", protocol, type));
    return nullptr;
  }
  // Points into the map, so it is good only while this entry stays there.
  return &found->second;
}

bool MessageRouter::pvt_passFilters(const BaseMessage& message) const {
  // Filters run in the order of their names, and the first refusal ends the loop, so later ones do
  // not see that message.
  for (const auto& [name, filter] : filters_) {
    if (!filter) {
      LogInternalError(String::Format(L"Empty message filter: %s", name));
      // An empty filter is reported and skipped; it does not hold the message back.
      continue;
    }
    if (!filter(message)) {
      if (TraySettings::Instance().log_filtered_messages) {
        WriteLog(LOG_INFO, String::Format(L"<<message_filter>> %s blocked : %s", name, message.ToString()));
      }
      return false;
    }
  }
  return true;
}

bool MessageRouter::pvt_run(const Handler& handler, const protocol_v1::Message& message) const {
  // A message held back counts as handled: its sender has nothing to retry.
  if (!pvt_passFilters(message)) return true;
  // A copy: the handler may replace handlers while it runs.
  const Handler run = handler;
  return run(message);
}

}  // namespace zm::ipc
