/*
 * Builds tagged values and converts them to 32-bit integers. The factories set the type and the
 * one field that goes with it, leaving the other at its default; ChangeType reads the field its
 * own type selects and reports failures as automation codes.
 */
#include "Platform/System/Variant.h"

#include <cwctype>

#include "Platform/Text/DecimalText.h"

namespace zm::platform {
namespace {

// Blanks around the number are allowed, as the automation conversion allows them.
win32::HRESULT ParseInteger(const std::wstring& text, std::int32_t& value) {
  std::size_t at = 0;
  std::size_t end = text.size();
  while (at < end && std::iswspace(text[at])) ++at;
  while (end > at && std::iswspace(text[end - 1])) --end;
  // Text of blanks alone reaches the parser as an empty string.
  switch (ParseDecimalInt32(text.substr(at, end - at), value)) {
    case DecimalParse::Ok: return win32::S_OK;
    case DecimalParse::Overflow: return DISP_E_OVERFLOW;
    default: return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

Variant Variant::Null() {
  Variant value;
  value.type_ = VT_NULL;
  return value;
}

Variant Variant::Int(std::int32_t value, VarType type) {
  Variant result;
  result.type_ = type;
  result.integer_ = value;
  return result;
}

Variant Variant::Text(const std::wstring& text) {
  Variant result;
  result.type_ = VT_BSTR;
  result.text_ = text;
  return result;
}

win32::HRESULT Variant::ChangeType(Variant& out, VarType type) const {
  switch (type) {
    case VT_I4:
    case VT_INT: {
      // An empty variant keeps this 0 and converts successfully, unlike NULL, which is a type
      // mismatch.
      std::int32_t value = 0;
      if (type_ == VT_I4 || type_ == VT_INT) {
        value = integer_;
      } else if (type_ == VT_BSTR) {
        const win32::HRESULT parsed = ParseInteger(text_, value);
        if (win32::Failed(parsed)) return parsed;
      } else if (type_ != VT_EMPTY) {
        return DISP_E_TYPEMISMATCH;
      }
      // Assigned only after the conversion has succeeded and the source has been read, so out may
      // be this same object.
      out = Int(value, type);
      return win32::S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace zm::platform
