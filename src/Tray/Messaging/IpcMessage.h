#pragma once
// The request that tray instances hand each other (and the host its own
// window): one block of a 268-byte envelope and a payload.
//
//   offset   0  128 bytes  "zm_launcher_ipc_msg" in UTF-16LE, 0-terminated, zero-filled
//   offset 128    4 bytes  protocol number, little-endian
//   offset 132  128 bytes  the command word in UTF-16LE, 0-terminated, zero-filled
//   offset 260    4 bytes  payload size
//   offset 264    4 bytes  0
//   offset 268             payload
//
// The payload of protocol 1 holds, without padding: key, root, locUid and a
// reserved text, install_timeout, check_timeout, first_check_timeout,
// update, pid, mode, title, force_op_timeout (texts as a byte count and
// UTF-16LE units, numbers as 4 little-endian bytes) and upgraded (1 byte).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/Text/String.h"

struct AppInfo;

namespace zm::ipc {

constexpr std::size_t kEnvelopeSize = 268;
constexpr wchar_t kEnvelopeMagic[] = L"zm_launcher_ipc_msg";
// Units a 128-byte field holds before its terminator.
constexpr std::size_t kEnvelopeTextUnits = 63;

struct EnvelopeHeader {
  std::uint32_t protocol = 0;
  String type;
  std::uint32_t payloadSize = 0;
};

// False for a type too long for its field.
bool BuildEnvelope(std::uint32_t protocol, const String& type, const std::vector<std::uint8_t>& payload,
                   std::vector<std::uint8_t>& block);

// Checks the first 268 bytes (length, both terminators, the magic) and reads
// the header. The payload size is not checked against the block.
bool ParseEnvelope(const std::uint8_t* block, std::size_t size, EnvelopeHeader& header);

class BaseMessage {
 public:
  BaseMessage() = default;
  BaseMessage(const BaseMessage&) = delete;
  BaseMessage& operator=(const BaseMessage&) = delete;
  virtual ~BaseMessage() = default;

  // "protocol=<n>; type=<type>;", for the log.
  virtual String ToString() const;
  // The payload; false when it cannot be built.
  virtual bool Serialize(std::vector<std::uint8_t>& payload) const = 0;

  String type;
  std::int32_t protocol = 1;
};

namespace protocol_v1 {

class Message : public BaseMessage {
 public:
  String ToString() const override;
  bool Serialize(std::vector<std::uint8_t>& payload) const override;

  // The whole block, envelope and payload; false for an invalid envelope or
  // a payload too short for its fields (bytes after them are ignored).
  bool Load(const std::uint8_t* block, std::size_t size);
  // The same for a block whose envelope was read already (header is what
  // ParseEnvelope gave for it): the envelope is not read again.
  bool LoadPayload(const EnvelopeHeader& header, const std::uint8_t* block, std::size_t size);

  // For the host's messages to its own window: first_check_timeout takes the
  // check time-out too.
  void SetTimeouts(std::int32_t installTimeout, std::int32_t checkTimeout, const String& rootFolder,
                   const String& gameKey, const String& locationUid, std::int32_t updateType);

  // A "sync" message as the registry keeps it (Games/AppRegistry.cpp).
  AppInfo ToAppInfo() const;

  String key;
  String root;
  String locUid;
  // Never filled; it travels empty.
  String reserved;
  std::int32_t check_timeout = 0;
  std::int32_t install_timeout = 0;
  // zm::utils::AUTO_UPDATE_TYPE
  std::int32_t update = 4;
  std::int32_t first_check_timeout = 0;
  std::int32_t force_op_timeout = 0;
  std::uint32_t pid = 0;
  // zm::utils::CallerMode
  std::uint32_t mode = 1;
  String title;
  bool upgraded = false;
};

}  // namespace protocol_v1

// The message as one block ready to send; false when it cannot be built.
bool BuildMessageBlock(const BaseMessage& message, std::vector<std::uint8_t>& block);

}  // namespace zm::ipc
