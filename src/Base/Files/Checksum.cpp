/*
 * Computes running checksums through libdeflate, or for CRC-32 through wider folding code where
 * the processor has it. The path is picked on first use and kept in one process-wide atomic, which
 * Crc32 reads on each call and UseCrc32Path replaces. Crc32Along does the work for a given path.
 */
#include "Base/Files/Checksum.h"

#include <libdeflate.h>

#include <atomic>

#include "Base/Files/ChecksumFolding.h"

namespace zm::utils {
namespace {

Crc32Path FastestCrc32Path() {
  // The array is ordered fastest first, so the first hit is the best.
  for (const Crc32Path path : kCrc32Paths)
    if (HaveCrc32Path(path)) return path;
  return Crc32Path::Libdeflate;
}

std::atomic<Crc32Path>& ChosenCrc32Path() {
  static std::atomic<Crc32Path> chosen{FastestCrc32Path()};
  return chosen;
}

}  // namespace

std::uint32_t Adler32(std::uint32_t adler, const void* data, std::size_t size) {
  // libdeflate returns the initial value for a null buffer, so an empty piece must not reach it or
  // the running sum would be lost.
  return size == 0 ? adler : libdeflate_adler32(adler, data, size);
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  // Relaxed order suffices: the paths give equal sums, so a thread that still sees the old choice
  // is right too.
  return Crc32Along(ChosenCrc32Path().load(std::memory_order_relaxed), crc, data, size);
}

const char* Crc32PathName(Crc32Path path) {
  switch (path) {
    case Crc32Path::Fold512:
      return "512-bit folding";
    case Crc32Path::Fold256:
      return "256-bit folding";
    case Crc32Path::Libdeflate:
      break;
  }
  return "libdeflate";
}

bool HaveCrc32Path(Crc32Path path) {
#if defined(__x86_64__)
  if (path == Crc32Path::Fold512) return HaveCrc32Fold512();
  if (path == Crc32Path::Fold256) return HaveCrc32Fold256();
#endif
  return path == Crc32Path::Libdeflate;
}

Crc32Path Crc32PathInUse() { return ChosenCrc32Path().load(std::memory_order_relaxed); }

bool UseCrc32Path(Crc32Path path) {
  if (!HaveCrc32Path(path)) return false;
  ChosenCrc32Path().store(path, std::memory_order_relaxed);
  return true;
}

std::uint32_t Crc32Along(Crc32Path path, std::uint32_t crc, const void* data, std::size_t size) {
#if defined(__x86_64__)
  const auto* bytes = static_cast<const unsigned char*>(data);
  // The folding loads 256 bytes before its first size check, so 100 bytes go to libdeflate on
  // every path.
  if (size >= kCrc32FoldMinimum) {
    // Asked again because the caller may name a path this processor lacks, and its instructions
    // would fault.
    if (path == Crc32Path::Fold512 && HaveCrc32Fold512()) return Crc32Fold512(crc, bytes, size);
    if (path == Crc32Path::Fold256 && HaveCrc32Fold256()) return Crc32Fold256(crc, bytes, size);
  }
#else
  (void)path;
#endif
  return size == 0 ? crc : libdeflate_crc32(crc, data, size);
}

}  // namespace zm::utils
