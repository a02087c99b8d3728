#pragma once
// How large an answer kept in memory may grow, per kind of request: far
// above any real answer, far below what would harm the machine. An answer
// that passes its limit fails its request, whatever length it announced.

#include <cstdint>

// The update service's answers: update information, integrity information
// and the background check for updates.
inline constexpr std::uint64_t kServiceAnswerLimit = std::uint64_t{16} << 20;
// An integrity list, one line per file of a part.
inline constexpr std::uint64_t kIntegrityListLimit = std::uint64_t{16} << 20;
// The dynamic content page shown beside the launcher.
inline constexpr std::uint64_t kDynamicContentLimit = std::uint64_t{16} << 20;
