/*
 * Stores one format argument as a tagged value. The overload picked for the argument sets kind_
 * and the matching union member; a reader checks kind() first and then calls the accessor that
 * belongs to it. Texts are kept as pointers, so their characters must stay alive and unchanged
 * until formatting is done.
 */
#pragma once
// One argument of zm::String::Format, captured with its type so that the
// formatter can check each conversion against what was really passed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace zm::format {

class Arg {
 public:
  // None marks a default-constructed Arg, which no conversion accepts.
  enum class Kind { None, Signed, Unsigned, Floating, WideText, NarrowText, Pointer };

  Arg() = default;

  // Takes bool and character types too. bits_ keeps the width of the source type, so the formatter
  // can undo the widening to 64 bits.
  template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  Arg(T value) : bits_(static_cast<int>(sizeof(T) * 8)) {
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Signed;
      signed_ = static_cast<long long>(value);
    } else {
      kind_ = Kind::Unsigned;
      unsigned_ = static_cast<unsigned long long>(value);
    }
  }
  // An enum counts as its underlying type: one based on std::uint8_t becomes Unsigned with 8 bits.
  template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  Arg(T value) : Arg(static_cast<std::underlying_type_t<T>>(value)) {}
  // A long double is narrowed to double here.
  template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
  Arg(T value) : kind_(Kind::Floating), floating_(static_cast<double>(value)) {}

  Arg(const wchar_t* text) : kind_(Kind::WideText), wide_(text) {}
  // Keeps just the pointer, so the string must outlive this object, and a NUL inside the string
  // ends the text early.
  Arg(const std::wstring& text) : kind_(Kind::WideText), wide_(text.c_str()) {}
  Arg(const char* text) : kind_(Kind::NarrowText), narrow_(text) {}
  Arg(const std::string& text) : kind_(Kind::NarrowText), narrow_(text.c_str()) {}
  Arg(const void* pointer) : kind_(Kind::Pointer), pointer_(pointer) {}
  // Needs its own overload because nullptr would convert equally well to each of the pointer types
  // above.
  Arg(std::nullptr_t) : kind_(Kind::Pointer), pointer_(nullptr) {}

  Kind kind() const { return kind_; }
  int bits() const { return bits_; }
  // The accessors do not check the kind; reading a union member other than the one set is
  // undefined.
  long long AsSigned() const { return signed_; }
  unsigned long long AsUnsigned() const { return unsigned_; }
  double AsFloating() const { return floating_; }
  const wchar_t* AsWide() const { return wide_; }
  const char* AsNarrow() const { return narrow_; }
  const void* AsPointer() const { return pointer_; }

 private:
  Kind kind_ = Kind::None;
  // Stays 0 for anything but integers and enums.
  int bits_ = 0;
  union {
    long long signed_ = 0;
    unsigned long long unsigned_;
    double floating_;
    const wchar_t* wide_;
    const char* narrow_;
    const void* pointer_;
  };
};

// A view of the arguments of one Format call.
struct Args {
  // Not owned; the array must live as long as the view is used.
  const Arg* items = nullptr;
  std::size_t count = 0;
};

}  // namespace zm::format
