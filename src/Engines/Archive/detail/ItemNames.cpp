/*
 * Decides from an item's attributes and path whether it may be written, and which permission bits
 * it gets.
 */
#include "Engines/Archive/detail/ItemNames.h"

#include <sys/stat.h>

#include "Base/Files/RelativePath.h"

namespace zm::archive::detail {
namespace {

constexpr std::uint32_t kReadOnly = 0x1;
constexpr std::uint32_t kReparsePoint = 0x400;
constexpr std::uint32_t kUnixExtension = 0x8000;

}  // namespace

bool IsLinkItem(std::uint32_t attributes, bool attributesDefined) {
  if (!attributesDefined) return false;
  if (attributes & kReparsePoint) return true;
  // The upper 16 bits hold the Unix mode: 0xA1FF8000 gives 0120777, a link.
  return (attributes & kUnixExtension) && S_ISLNK(attributes >> 16);
}

bool WritableItemName(const String& path, std::uint32_t attributes, bool attributesDefined, String& relative) {
  if (IsLinkItem(attributes, attributesDefined)) return false;
  return utils::NormalizeRelativePath(path, relative);
}

bool ModeFromAttributes(std::uint32_t attributes, std::uint32_t& mode) {
  // Some writers set the extension flag without any mode bits.
  if ((attributes & kUnixExtension) && ((attributes >> 16) & 0777) != 0) {
    // For 0x81A48000 the shift gives 0100644 and the mask leaves 0644. These bits win over the
    // read-only flag.
    mode = (attributes >> 16) & 0777;
    return true;
  }
  if (attributes & kReadOnly) {
    mode = 0444;
    return true;
  }
  return false;
}

}  // namespace zm::archive::detail
