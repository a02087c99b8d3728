/*
 * Converts instance messages to and from their byte block. On the way out, Serialize writes the
 * payload through a Blob and BuildEnvelope puts the fixed header in front of it. On the way in,
 * ParseEnvelope validates the header, and LoadPayload then reads the fields from behind it.
 * Serialize and LoadPayload must keep the same field order, since the payload carries no field
 * names or tags.
 */
#include "Tray/Messaging/IpcMessage.h"

#include "Base/Errors/TerminationCode.h"
#include "Content/Config/ConfigTexts.h"
#include "Tray/Messaging/IpcBlob.h"

namespace zm::ipc {
namespace {

constexpr std::size_t kMagicOffset = 0;
constexpr std::size_t kProtocolOffset = 128;
constexpr std::size_t kTypeOffset = 132;
constexpr std::size_t kPayloadSizeOffset = 260;
constexpr std::size_t kTextFieldBytes = 128;

void PutWord(std::vector<std::uint8_t>& block, std::size_t at, std::uint32_t value) {
  // Lowest byte first, whatever the machine's byte order: 268 (0x10C) is stored as 0C 01 00 00.
  for (int i = 0; i < 4; ++i) block[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetWord(const std::uint8_t* block, std::size_t at) {
  // The top byte is widened to unsigned before its shift, as 0x80 or more shifted by 24 does not
  // fit a signed int.
  return block[at] | (block[at + 1] << 8) | (block[at + 2] << 16) | (static_cast<std::uint32_t>(block[at + 3]) << 24);
}

bool PutText(std::vector<std::uint8_t>& block, std::size_t at, const String& text) {
  // 63 units fill 126 of the 128 bytes; the last two stay 0 as the terminator that ParseEnvelope
  // insists on.
  if (text.size() > kEnvelopeTextUnits) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    block[at + 2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    block[at + 2 * i + 1] = static_cast<std::uint8_t>((text[i] >> 8) & 0xFF);
  }
  return true;
}

// The units up to the first 0; the field's last unit is known to be 0.
String GetText(const std::uint8_t* block, std::size_t at) {
  String text;
  for (std::size_t i = 0; i + 2 <= kTextFieldBytes; i += 2) {
    const wchar_t unit = static_cast<wchar_t>(block[at + i] | (block[at + i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

bool LastUnitIsZero(const std::uint8_t* block, std::size_t fieldOffset) {
  // Looks at bytes 126 and 127 of the field, its 64th unit.
  return block[fieldOffset + kTextFieldBytes - 2] == 0 && block[fieldOffset + kTextFieldBytes - 1] == 0;
}

}  // namespace

bool BuildEnvelope(std::uint32_t protocol, const String& type, const std::vector<std::uint8_t>& payload,
                   std::vector<std::uint8_t>& block) {
  // Zeroing the whole envelope supplies the text terminators, the filling after short texts and
  // the 4 bytes at offset 264. Earlier contents of block are lost, even when the call then fails.
  block.assign(kEnvelopeSize, 0);
  if (!PutText(block, kMagicOffset, kEnvelopeMagic) || !PutText(block, kTypeOffset, type)) return false;
  PutWord(block, kProtocolOffset, protocol);
  // Counts the payload alone, without the 268 bytes of the envelope.
  PutWord(block, kPayloadSizeOffset, static_cast<std::uint32_t>(payload.size()));
  block.insert(block.end(), payload.begin(), payload.end());
  return true;
}

bool ParseEnvelope(const std::uint8_t* block, std::size_t size, EnvelopeHeader& header) {
  // This length check must come first, as the reads below use fixed offsets up to 263 with no
  // checks of their own.
  if (!block || size < kEnvelopeSize) return false;
  if (!LastUnitIsZero(block, kMagicOffset) || GetText(block, kMagicOffset) != kEnvelopeMagic) return false;
  if (!LastUnitIsZero(block, kTypeOffset)) return false;
  // Reached only when every check has passed, so a rejected block leaves header unchanged.
  header.protocol = GetWord(block, kProtocolOffset);
  header.type = GetText(block, kTypeOffset);
  header.payloadSize = GetWord(block, kPayloadSizeOffset);
  return true;
}

String BaseMessage::ToString() const { return String::Format(L"protocol=%d; type=%s;", protocol, type); }

bool BuildMessageBlock(const BaseMessage& message, std::vector<std::uint8_t>& block) {
  std::vector<std::uint8_t> payload;
  // An empty payload counts as a failure, so no block consists of an envelope alone.
  if (!message.Serialize(payload) || payload.empty()) return false;
  return BuildEnvelope(static_cast<std::uint32_t>(message.protocol), message.type, payload, block);
}

namespace protocol_v1 {

String Message::ToString() const {
  return BaseMessage::ToString() +
         String::Format(L" key=%s; locUid=%s; update=%s; install_timeout=%d; check_timeout=%d; "
                        L"first_check_timeout=%d; force_op_timeout=%d; pid=%u; mode=%s; title=%s; root=%s; "
                        L"upgraded=%d",
                        key, locUid, utils::AutoUpdateTypeToString(static_cast<std::uint32_t>(update)),
                        install_timeout, check_timeout, first_check_timeout, force_op_timeout, pid,
                        utils::GetCallerModeSwitch(mode), title, root, upgraded ? 1 : 0);
}

// With all five texts empty the payload is 49 bytes: five counts of 4, seven numbers of 4 and one
// byte. Together with the envelope that makes a block of 317.
bool Message::Serialize(std::vector<std::uint8_t>& payload) const {
  try {
    Blob blob;
    blob.WriteString(key);
    blob.WriteString(root);
    blob.WriteString(locUid);
    blob.WriteString(reserved);
    blob.WriteInt(static_cast<std::uint32_t>(install_timeout));
    blob.WriteInt(static_cast<std::uint32_t>(check_timeout));
    blob.WriteInt(static_cast<std::uint32_t>(first_check_timeout));
    blob.WriteInt(static_cast<std::uint32_t>(update));
    blob.WriteInt(pid);
    blob.WriteInt(mode);
    blob.WriteString(title);
    blob.WriteInt(static_cast<std::uint32_t>(force_op_timeout));
    blob.WriteByte(upgraded ? 1 : 0);
    // Assigned only after every write succeeded, so a failure leaves the caller's payload as it
    // was.
    payload = blob.Take();
    return true;
  } catch (...) {
    // An exception, such as a failed allocation, becomes false here, so callers need only test the
    // result.
    return false;
  }
}

bool Message::Load(const std::uint8_t* block, std::size_t size) {
  EnvelopeHeader header;
  return ParseEnvelope(block, size, header) && LoadPayload(header, block, size);
}

bool Message::LoadPayload(const EnvelopeHeader& header, const std::uint8_t* block, std::size_t size) {
  try {
    // Set before anything that can throw, so that a caller can still name the message in its log
    // when the payload fails to load.
    type = header.type;
    protocol = static_cast<std::int32_t>(header.protocol);
    Blob blob(std::vector<std::uint8_t>(block, block + size));
    // Offsets count from the start of the block, envelope included. A block shorter than 268 bytes
    // throws here and so gives false.
    blob.SetPosition(kEnvelopeSize);
    // Fields are filled as they are read: when a later one is cut short, the earlier ones keep
    // their new values. The reads are bounded by the block's length; header.payloadSize plays no
    // part.
    key = blob.ReadString();
    root = blob.ReadString();
    locUid = blob.ReadString();
    reserved = blob.ReadString();
    install_timeout = static_cast<std::int32_t>(blob.ReadInt());
    check_timeout = static_cast<std::int32_t>(blob.ReadInt());
    first_check_timeout = static_cast<std::int32_t>(blob.ReadInt());
    update = static_cast<std::int32_t>(blob.ReadInt());
    pid = blob.ReadInt();
    mode = blob.ReadInt();
    title = blob.ReadString();
    force_op_timeout = static_cast<std::int32_t>(blob.ReadInt());
    // Any value but 0 counts as true, while Serialize writes only 0 or 1.
    upgraded = blob.ReadByte() != 0;
    return true;
  } catch (...) {
    return false;
  }
}

// Leaves type, protocol, pid, mode, title and force_op_timeout as they are; the caller sets those
// separately.
void Message::SetTimeouts(std::int32_t installTimeout, std::int32_t checkTimeout, const String& rootFolder,
                          const String& gameKey, const String& locationUid, std::int32_t updateType) {
  install_timeout = installTimeout;
  check_timeout = checkTimeout;
  first_check_timeout = checkTimeout;
  root = rootFolder;
  key = gameKey;
  locUid = locationUid;
  update = updateType;
}

}  // namespace protocol_v1
}  // namespace zm::ipc
