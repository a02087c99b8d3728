/*
 * Splits a diff's file name at its dots, from the right for the extension and checksum and from
 * the left for the target, and fills out only when every part is valid.
 */
#include "Update/Actions/Install/Diffs/DiffFileName.h"

namespace {

bool ParseHex(const zm::String& text, std::uint32_t& value) {
  // Eight hex digits fill 32 bits; a ninth would push the first one out.
  if (text.size() > 8) return false;
  value = 0;
  for (const wchar_t c : text) {
    std::uint32_t digit = 0;
    if (c >= L'0' && c <= L'9') {
      digit = static_cast<std::uint32_t>(c - L'0');
    } else if (c >= L'a' && c <= L'f') {
      digit = static_cast<std::uint32_t>(c - L'a' + 10);
    } else if (c >= L'A' && c <= L'F') {
      digit = static_cast<std::uint32_t>(c - L'A' + 10);
    } else {
      return false;
    }
    value = value * 16 + digit;
  }
  return true;
}

}  // namespace

bool ParseDiffFileName(const zm::String& name, DiffFileName& out) {
  const std::size_t extensionDot = name.rfind(L'.');
  if (extensionDot == zm::String::npos) return false;
  const zm::String stem = name.substr(0, extensionDot);
  const std::size_t checksumDot = stem.rfind(L'.');
  if (checksumDot == zm::String::npos) return false;
  std::uint32_t checksum = 0;
  if (!ParseHex(stem.substr(checksumDot + 1), checksum)) return false;
  const std::size_t nameDot = stem.find(L'.');
  // The stem needs a second dot: data.pak.1F gives target data.pak and checksum 31, while data.1F
  // has only one dot and is refused.
  const std::size_t extensionEnd = stem.find(L'.', nameDot + 1);
  if (extensionEnd == zm::String::npos) return false;
  out.extension = name.substr(extensionDot);
  out.target = stem.substr(0, extensionEnd);
  out.checksum = checksum;
  return true;
}
