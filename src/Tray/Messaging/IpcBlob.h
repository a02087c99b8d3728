#pragma once
// The byte vector a protocol payload is built in and read from, with a read
// position. Texts travel as a 32-bit little-endian byte count and their
// UTF-16LE units; numbers as 4 little-endian bytes. Reads past the end throw
// std::out_of_range("Try access value out of blob range").

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/Text/String.h"

namespace zm::ipc {

class Blob {
 public:
  Blob() = default;
  explicit Blob(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // Writing appends and moves the read position back to 0.
  void WriteString(const String& text);
  void WriteInt(std::uint32_t value);
  void WriteByte(std::uint8_t value);

  // A text of count bytes gives count / 2 units; the position moves by count.
  String ReadString();
  std::uint32_t ReadInt();
  std::uint8_t ReadByte();

  // Throws std::out_of_range("Try set buffer pointer out of blob range")
  // beyond the end.
  void SetPosition(std::size_t position);
  std::size_t Position() const { return position_; }

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  void pvt_Need(std::size_t count) const;

  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace zm::ipc
