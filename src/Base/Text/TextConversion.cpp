/*
 * Strict decoding reports malformed input by throwing, while the narrow conversion just forwards
 * to the text's own UTF-8 encoder.
 */
#include "Base/Text/TextConversion.h"

#include <stdexcept>

#include "Platform/Text/Utf8.h"

namespace zm::utils {

String Utf8ToWide(const std::string& utf8) {
  std::wstring out;
  if (!unicode::DecodeUtf8Strict(utf8.data(), utf8.size(), out)) throw std::logic_error("not a UTF-8 string");
  return String(std::move(out));
}

std::string ToAnsiString(const String& text) { return text.ToUtf8(); }

}  // namespace zm::utils
