#pragma once
// Hands each instance message to the handler of its protocol and type.
// A message from another instance is read once here (envelope, then
// payload) and its handlers get the message, not the bytes; the host's own
// requests are handed over as they are, without going through bytes at
// all. Filters see every message first and may hold it back.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "Base/Text/String.h"
#include "Tray/Messaging/CopyDataChannel.h"
#include "Tray/Messaging/IpcMessage.h"

namespace zm::ipc {

class MessageRouter {
 public:
  // True when the message was handled; false tells the sender it was not.
  using Handler = std::function<bool(const protocol_v1::Message& message)>;
  // False holds the message back.
  using Filter = std::function<bool(const BaseMessage& message)>;

  void SetHandler(std::uint32_t protocol, const String& type, Handler handler);
  void SetFilter(const String& name, Filter filter);
  void RemoveFilter(const String& name) { filters_.erase(name); }
  bool HasFilter(const String& name) const { return filters_.count(name) != 0; }
  void Clear();

  // A message from another instance: 1 when a handler handled it (or a
  // filter held it back), else 0.
  std::intptr_t OnCopyData(std::uint32_t sender, const CopyData& data);
  // A request of the host to itself; the same answer as the handler gives
  // the bytes of the message.
  bool HandleOwn(const protocol_v1::Message& message);

 private:
  const Handler* pvt_findHandler(std::uint32_t protocol, const String& type) const;
  bool pvt_passFilters(const BaseMessage& message) const;
  bool pvt_run(const Handler& handler, const protocol_v1::Message& message) const;

  std::map<std::pair<std::uint32_t, String>, Handler> handlers_;
  std::map<String, Filter> filters_;
};

}  // namespace zm::ipc
