/*
 * Pins the byte layout of an IPC message: the expected block is put together by hand from small
 * byte helpers and compared with what BuildMessageBlock writes. The same block is then loaded
 * back, cut short or changed in single bytes to show what ParseEnvelope and Load take and refuse.
 * The offsets used come from the envelope: a 128-byte magic field, a 4-byte protocol, a 128-byte
 * type field, a 4-byte payload size and a zero word, 268 bytes before the payload starts.
 */
#include "Tray/Messaging/IpcMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "Tray/Messaging/IpcBlob.h"

namespace zm::ipc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each character becomes one little-endian UTF-16 unit, its high byte 0, so "AB" gives 41 00 42
// 00. No closing zero is added, and the result is right for ASCII text only.
Bytes Utf16(const char* ascii) {
  Bytes bytes;
  for (const char* p = ascii; *p; ++p) {
    bytes.push_back(static_cast<std::uint8_t>(*p));
    bytes.push_back(0);
  }
  return bytes;
}

Bytes Word(std::uint32_t value) {
  // Shifting fixes the order as little-endian on any host: 14400 is 0x3840 and gives 40 38 00 00.
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 24)};
}

Bytes Text(const char* ascii) {
  // The count is in bytes, not characters: "sorvo" has 5 units and gets the count 10.
  Bytes bytes = Word(static_cast<std::uint32_t>(2 * std::strlen(ascii)));
  const Bytes units = Utf16(ascii);
  bytes.insert(bytes.end(), units.begin(), units.end());
  return bytes;
}

Bytes operator+(Bytes left, const Bytes& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

// A 128-byte text field.
Bytes Field(const char* ascii) {
  Bytes bytes = Utf16(ascii);
  // 128 bytes hold 64 units. resize would cut a longer text, so keep it to 63 characters, which
  // leaves the last unit 0 as the parser demands.
  bytes.resize(128, 0);
  return bytes;
}

void Fill(protocol_v1::Message& message) {
  message.type = L"sync";
  message.key = L"sorvo";
  message.root = L"/g";
  message.locUid = L"AB";
  message.install_timeout = 14400;
  message.check_timeout = -1;
  message.first_check_timeout = 450;
  message.update = 2;
  message.pid = 0x1234;
  message.mode = 3;
  message.title = L"S";
  message.force_op_timeout = 60;
  message.upgraded = true;
}

TEST(IpcMessageTest, GoldenBytesOfOneMessage) {
  const Bytes payload = Text("sorvo") + Text("/g") + Text("AB") + Text("") + Word(14400) + Word(0xFFFFFFFF) +
                        Word(450) + Word(2) + Word(0x1234) + Word(3) + Text("S") + Word(60) + Bytes{1};
  const Bytes golden = Field("zm_launcher_ipc_msg") + Word(1) + Field("sync") +
                       Word(static_cast<std::uint32_t>(payload.size())) + Word(0) + payload;
  protocol_v1::Message sample;
  Fill(sample);
  Bytes block;
  ASSERT_TRUE(BuildMessageBlock(sample, block));
  EXPECT_EQ(block, golden);
  // The payload is 69 bytes here, which makes a block of 337.
  EXPECT_EQ(golden.size(), 268u + payload.size());

  protocol_v1::Message loaded;
  ASSERT_TRUE(loaded.Load(block.data(), block.size()));
  EXPECT_EQ(loaded.ToString(), sample.ToString());
  EXPECT_EQ(loaded.ToString(),
            L"protocol=1; type=sync; key=sorvo; locUid=AB; update=install(2); install_timeout=14400; "
            L"check_timeout=-1; first_check_timeout=450; force_op_timeout=60; pid=4660; mode=-background; "
            L"title=S; root=/g; upgraded=1");
}

TEST(IpcMessageTest, ANewMessage) {
  protocol_v1::Message message;
  EXPECT_EQ(message.protocol, 1);
  EXPECT_EQ(message.update, 4);
  EXPECT_EQ(message.mode, 1u);
  EXPECT_FALSE(message.upgraded);
  message.SetTimeouts(100, 200, L"/r", L"k", L"U", 3);
  EXPECT_EQ(message.install_timeout, 100);
  EXPECT_EQ(message.check_timeout, 200);
  EXPECT_EQ(message.first_check_timeout, 200);
  EXPECT_EQ(message.root + message.key + message.locUid, L"/rkU");
  EXPECT_EQ(message.update, 3);
  // The qualified call bypasses the override in protocol_v1::Message, so the base text with just
  // protocol and type is checked.
  EXPECT_EQ(static_cast<const BaseMessage&>(message).BaseMessage::ToString(), L"protocol=1; type=;");
}

TEST(IpcMessageTest, EnvelopesThatAreRefused) {
  protocol_v1::Message sample;
  Fill(sample);
  Bytes block;
  ASSERT_TRUE(BuildMessageBlock(sample, block));
  EnvelopeHeader header;
  // 267 is one byte less than the envelope. 268 is enough without any payload, because
  // ParseEnvelope reads the envelope alone.
  EXPECT_FALSE(ParseEnvelope(block.data(), 267, header));
  ASSERT_TRUE(ParseEnvelope(block.data(), 268, header));
  EXPECT_EQ(header.type, L"sync");
  EXPECT_EQ(header.protocol, 1u);

  struct Change {
    std::size_t at;
    std::uint8_t value;
  };
  const Change refused[] = {
      {126, 'x'},  // the magic field's last unit is not 0, though the text starts right
      {2, 'X'},    // another magic
      {258, 'x'},  // the type field's last unit is not 0
  };
  for (const Change& change : refused) {
    Bytes bad = block;
    bad[change.at] = change.value;
    EXPECT_FALSE(ParseEnvelope(bad.data(), bad.size(), header)) << change.at;
    protocol_v1::Message message;
    EXPECT_FALSE(message.Load(bad.data(), bad.size())) << change.at;
  }
  // The payload size is not checked, and bytes after the fields are ignored.
  Bytes longer = block;
  // Offset 260 is the low byte of the payload size (128 + 4 + 128), which turns from 69 into 238.
  longer[260] = 0xEE;
  longer.push_back(0x42);
  protocol_v1::Message message;
  EXPECT_TRUE(message.Load(longer.data(), longer.size()));
  // A type that does not fit its field is not sent.
  protocol_v1::Message wordy;
  Fill(wordy);
  // 64 units fill the type field and leave no room for a closing zero unit.
  wordy.type = String(64, L'w');
  EXPECT_FALSE(BuildMessageBlock(wordy, block));
}

TEST(IpcMessageTest, PayloadsThatEndTooSoon) {
  protocol_v1::Message sample;
  Fill(sample);
  Bytes block;
  ASSERT_TRUE(BuildMessageBlock(sample, block));
  protocol_v1::Message message;
  // upgraded is missing.
  EXPECT_FALSE(message.Load(block.data(), block.size() - 1));
  Blob blob(Bytes(block.begin(), block.end() - 1));
  // The blob is one byte shorter than the block, so this is its last byte, the top byte of the
  // time-out 60. Reading it moves the position to the end, where the next read throws.
  blob.SetPosition(block.size() - 2);
  EXPECT_EQ(blob.ReadByte(), 60 >> 24);
  try {
    blob.ReadByte();
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Try access value out of blob range");
  }
  try {
    blob.SetPosition(block.size());
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Try set buffer pointer out of blob range");
  }
  // A text count beyond the end.
  Bytes cut = block;
  cut.resize(268 + 4);
  // The first text now claims 16 bytes, but the data ends right after its count.
  cut[268] = 0x10;
  EXPECT_FALSE(message.Load(cut.data(), cut.size()));
}

TEST(IpcBlobTest, AnOddTextCountSkipsItsLastByte) {
  Blob blob(Word(3) + Bytes{'a', 0, 'b'} + Word(7));
  EXPECT_EQ(blob.ReadString(), L"a");
  // 4 bytes of count and 3 of text: the whole count is consumed, so the next value is still read
  // from its right place.
  EXPECT_EQ(blob.Position(), 7u);
  EXPECT_EQ(blob.ReadInt(), 7u);
  Blob written;
  written.WriteInt(5);
  written.WriteString(L"\x20AC");
  EXPECT_EQ(written.Bytes(), (Word(5) + Word(2) + Bytes{0xAC, 0x20}));
  // Writing appends at the end and leaves the read position at the start.
  EXPECT_EQ(written.Position(), 0u);
}

}  // namespace
}  // namespace zm::ipc
