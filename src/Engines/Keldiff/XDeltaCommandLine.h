#pragma once
// The xdelta3 command-line front end as a function: one call runs one
// complete xdelta3 command (encode, decode or config) and returns its exit
// status. The files are opened by the wide names given separately; the
// argument vector names them by placeholders, which the messages quote.

#include <cstdint>

namespace keldiff {

// Exit statuses beyond xdelta3's own 0 and 1.
constexpr int kXDeltaInvalidInput = -17712;  // corrupt delta, wrong source, or cancelled
constexpr int kXDeltaDiskFull = 112;         // the output's disk is full

// argv holds exactly 10 entries: the program name and 9 words (a null entry
// ends it early). The words of the environment variable XDELTA are put after
// the program name. A decode stops at the next window boundary or source
// read once *cancel holds 1, and stores in *progress the low 32 bits of the
// output of all windows already written. cancel and progress may be null.
// Calls keep no state of their own, so they may run side by side.
int XDeltaCommandLine(const char* const* argv, int* cancel, std::uint32_t* progress, const wchar_t* source,
                      const wchar_t* input, const wchar_t* output);

}  // namespace keldiff
