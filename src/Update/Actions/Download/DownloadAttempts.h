#pragma once
// How the patch download spreads its requests over a file's numbered
// sources: n counts the failed requests for the file so far. The first
// source is tried five times, every further source twice, so a file with k
// sources gets at most 5 + 2 * (k - 1) requests.

#include <cstdint>

// 0-based index of the source for the next request.
std::int32_t GetUrlIndex(std::int32_t n);
// 1-based attempt on that source.
std::int32_t GetUrlAttempt(std::int32_t n);
// 1-based attempt for the file.
std::int32_t GetTotalAttempt(std::int32_t n);
