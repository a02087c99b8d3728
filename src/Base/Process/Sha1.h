#pragma once
// SHA-1 digests and the 40-digit rendering both programs name things by.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zm::utils {

// The five digest words H0..H4 of FIPS 180 (H0 is the first four digest
// bytes read big-endian).
std::array<std::uint32_t, 5> Sha1Words(const void* bytes, std::size_t count);

// The words H0, H1, H3, H3, H4 as "%08X" each. H2 is left out and H3 doubled
// on purpose: the location uid and the ids stored by earlier versions are
// made this way, and other programs match them digit for digit.
std::string Sha1Hex(const void* bytes, std::size_t count);

}  // namespace zm::utils
