#pragma once
// A 32-bit flag word; not synchronised, its owner guards it.

#include <cstdint>

namespace zm::utils {

class Flags {
 public:
  explicit Flags(std::uint32_t word = 0) : word_(word) {}

  // A bit in both masks ends up set.
  Flags& Modify(std::uint32_t setBits, std::uint32_t clearBits) {
    word_ = (word_ & ~clearBits) | setBits;
    return *this;
  }
  Flags& Set(std::uint32_t mask) { return Modify(mask, 0); }
  Flags& Clear(std::uint32_t mask) { return Modify(0, mask); }
  // True for the empty mask.
  bool HasAll(std::uint32_t mask) const { return (word_ & mask) == mask; }

  std::uint32_t Get() const { return word_; }
  bool operator==(const Flags& other) const { return word_ == other.word_; }
  bool operator!=(const Flags& other) const { return word_ != other.word_; }

 private:
  std::uint32_t word_;
};

}  // namespace zm::utils
