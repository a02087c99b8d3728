#pragma once
// A process's 32-bit exit word. The exit status of this platform keeps only
// 8 bits, so a program also writes its whole word to
// <runtime folder>/exitcode/<pid>-<start time> before it ends, on every exit
// path, a crash included. The reader takes the file once the process ended.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace zm::platform {

// Resolves this process's exit-word file and clears files left behind by
// processes that ended long ago. Call it early in main (the crash handling
// calls it too); calling it again is harmless.
void PrepareExitChannel();

// Writes the word (written, then renamed into place). Async-signal-safe; does
// nothing when the channel was never prepared.
void PublishExitWord(std::uint32_t word) noexcept;

// Publishes the word, then exits normally (destructors and atexit run) with
// status word & 0xFF.
[[noreturn]] void ExitProcess(std::uint32_t word);

// Publishes the word, then ends at once without running anything else.
// Async-signal-safe.
[[noreturn]] void TerminateProcess(std::uint32_t word) noexcept;

// The start time of a process in clock ticks since boot; read it while the
// process lives or is a zombie, to tell it from a later one with the same pid.
std::optional<std::uint64_t> ProcessStartTime(pid_t pid);

// The word of an ended process, and its file removed. Without a file: the
// 8-bit status from waitStatus when the process was our child and exited,
// otherwise nothing.
std::optional<std::uint32_t> TakeExitWord(pid_t pid, std::uint64_t startTime,
                                          std::optional<int> waitStatus = std::nullopt);

}  // namespace zm::platform
