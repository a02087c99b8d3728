/*
 * Appends numbers and texts to a byte vector and reads them back in the same order. Reads share
 * one position and check the remaining length before they touch the bytes; writes go to the end
 * whatever the position is.
 */
#include "Tray/Messaging/IpcBlob.h"

#include <stdexcept>

namespace zm::ipc {

void Blob::WriteString(const String& text) {
  // The count is in bytes, not units: "ab" gives 04 00 00 00, then 61 00 62 00.
  WriteInt(static_cast<std::uint32_t>(text.size() * 2));
  for (const wchar_t unit : text) {
    bytes_.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
  }
  position_ = 0;
}

void Blob::WriteInt(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
  position_ = 0;
}

void Blob::WriteByte(std::uint8_t value) {
  bytes_.push_back(value);
  position_ = 0;
}

void Blob::pvt_Need(std::size_t count) const {
  // Comparing with what is left, rather than adding count to the position, keeps a huge count from
  // wrapping.
  if (count > bytes_.size() - position_) throw std::out_of_range("Try access value out of blob range");
}

String Blob::ReadString() {
  const std::uint32_t count = ReadInt();
  pvt_Need(count);
  String text;
  // An odd count drops its last byte: 5 bytes give 2 units, yet the position moves by 5.
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    text.push_back(static_cast<wchar_t>(bytes_[position_ + i] | (bytes_[position_ + i + 1] << 8)));
  }
  position_ += count;
  return text;
}

std::uint32_t Blob::ReadInt() {
  pvt_Need(4);
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes_[position_ + static_cast<std::size_t>(i)];
  position_ += 4;
  return value;
}

std::uint8_t Blob::ReadByte() {
  pvt_Need(1);
  return bytes_[position_++];
}

void Blob::SetPosition(std::size_t position) {
  if (position > bytes_.size()) throw std::out_of_range("Try set buffer pointer out of blob range");
  position_ = position;
}

}  // namespace zm::ipc
