#include "Base/Files/Checksum.h"

#include <libdeflate.h>

namespace zm::utils {

std::uint32_t Adler32(std::uint32_t adler, const void* data, std::size_t size) {
  return size == 0 ? adler : libdeflate_adler32(adler, data, size);
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  return size == 0 ? crc : libdeflate_crc32(crc, data, size);
}

}  // namespace zm::utils
