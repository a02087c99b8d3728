/*
 * Chooses one image from the bytes of an icon file by ranking its directory entries, then checks
 * that the image data lies inside the file. PNG data is returned unchanged; other data gets a new
 * header and a single directory entry.
 */
#include "Base/Files/IconFile.h"

#include <cstdint>
#include <cstdlib>
#include <tuple>

namespace zm::utils {
namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;

std::uint32_t ReadLe(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void WriteLe(std::string& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool IsPng(const std::string& image) { return image.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0; }

}  // namespace

bool PickIconImage(const std::string& iconFile, int width, int height, std::string& image) {
  if (iconFile.size() < kHeaderSize || ReadLe(iconFile, 0, 2) != 0 || ReadLe(iconFile, 2, 2) != 1) return false;
  const std::size_t count = ReadLe(iconFile, 4, 2);
  // The whole directory must be present before the loop reads it; three images need 6 + 3 * 16 =
  // 54 bytes.
  if (count == 0 || iconFile.size() < kHeaderSize + count * kEntrySize) return false;

  std::size_t best = count;
  std::tuple<int, int, int> bestRank;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderSize + i * kEntrySize;
    // A stored 0 means 256 pixels.
    const int w = ReadLe(iconFile, entry, 1) == 0 ? 256 : static_cast<int>(ReadLe(iconFile, entry, 1));
    const int h = ReadLe(iconFile, entry + 1, 1) == 0 ? 256 : static_cast<int>(ReadLe(iconFile, entry + 1, 1));
    const int bits = static_cast<int>(ReadLe(iconFile, entry + 6, 2));
    // Smaller ranks first: nearer, then larger, then deeper.
    const std::tuple<int, int, int> rank{std::abs(w - width) + std::abs(h - height), -(w * h), -bits};
    // Here count stands for nothing chosen yet. For 20x20, images of 16 and 24 pixels both differ
    // by 8, and 24 wins because -576 is below -256. Full ties keep the earlier entry.
    if (best == count || rank < bestRank) {
      best = i;
      bestRank = rank;
    }
  }

  const std::size_t entry = kHeaderSize + best * kEntrySize;
  // 64-bit values keep offset + size from wrapping around and passing the bounds check.
  const std::uint64_t size = ReadLe(iconFile, entry + 8, 4);
  const std::uint64_t offset = ReadLe(iconFile, entry + 12, 4);
  if (size == 0 || offset + size > iconFile.size()) return false;
  const std::string data = iconFile.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
  if (IsPng(data)) {
    image = data;
    return true;
  }
  // A bitmap image: the same entry, alone in an icon file of its own.
  image.clear();
  WriteLe(image, 0, 2);
  WriteLe(image, 1, 2);
  WriteLe(image, 1, 2);
  // The entry's first 12 bytes stay valid; only the offset changes, to 6 + 16 = 22, where the data
  // now starts.
  image.append(iconFile, entry, 12);
  WriteLe(image, static_cast<std::uint32_t>(kHeaderSize + kEntrySize), 4);
  image += data;
  return true;
}

}  // namespace zm::utils
