#pragma once
// A small stand-in for the OLE Automation VARIANT: the value kinds the
// system's queries hand out (nothing, NULL, 32-bit integers, text) and the
// conversions between them, with the automation error codes.

#include <cstdint>
#include <exception>
#include <string>

#include "Platform/Errors/WindowsErrors.h"

namespace zm::platform {

enum VarType : std::uint16_t {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_INT = 22,
};

constexpr win32::HRESULT DISP_E_TYPEMISMATCH = static_cast<win32::HRESULT>(0x80020005u);
constexpr win32::HRESULT DISP_E_OVERFLOW = static_cast<win32::HRESULT>(0x8002000Au);

class Variant {
 public:
  Variant() = default;
  static Variant Null();
  static Variant Int(std::int32_t value, VarType type = VT_I4);
  static Variant Text(const std::wstring& text);

  VarType Type() const { return type_; }
  // The integer field, whatever the type holds (0 unless an integer was set).
  std::int32_t lVal() const { return integer_; }
  const std::wstring& bstrVal() const { return text_; }

  // VariantChangeType to an integer type: text must be an optionally signed
  // decimal number within 32 bits (blanks around it allowed); NULL and
  // other text give DISP_E_TYPEMISMATCH, a number out of range
  // DISP_E_OVERFLOW. out is untouched on failure.
  win32::HRESULT ChangeType(Variant& out, VarType type) const;

 private:
  VarType type_ = VT_EMPTY;
  std::int32_t integer_ = 0;
  std::wstring text_;
};

// The platform's COM error exception.
class ComError : public std::exception {
 public:
  explicit ComError(win32::HRESULT error) : error_(error) {}
  win32::HRESULT Error() const { return error_; }
  const char* what() const noexcept override { return "COM error"; }

 private:
  win32::HRESULT error_;
};

}  // namespace zm::platform
