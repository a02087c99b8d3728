#pragma once
// Top-level crash filter: the fatal signals of any thread and an uncaught C++
// exception end up in one filter, described with the Windows exception code
// the rest of the system names them by.

#include <cstdint>

namespace zm::platform {

// Windows structured-exception codes.
namespace seh {
constexpr std::uint32_t kAccessViolation = 0xC0000005;
constexpr std::uint32_t kInPageError = 0xC0000006;
constexpr std::uint32_t kDatatypeMisalignment = 0x80000002;
constexpr std::uint32_t kBreakpoint = 0x80000003;
constexpr std::uint32_t kSingleStep = 0x80000004;
constexpr std::uint32_t kArrayBoundsExceeded = 0xC000008C;
constexpr std::uint32_t kFltDenormalOperand = 0xC000008D;
constexpr std::uint32_t kFltDivideByZero = 0xC000008E;
constexpr std::uint32_t kFltInexactResult = 0xC000008F;
constexpr std::uint32_t kFltInvalidOperation = 0xC0000090;
constexpr std::uint32_t kFltOverflow = 0xC0000091;
constexpr std::uint32_t kFltStackCheck = 0xC0000092;
constexpr std::uint32_t kFltUnderflow = 0xC0000093;
constexpr std::uint32_t kIntDivideByZero = 0xC0000094;
constexpr std::uint32_t kIntOverflow = 0xC0000095;
constexpr std::uint32_t kPrivInstruction = 0xC0000096;
constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
constexpr std::uint32_t kNoncontinuableException = 0xC0000025;
constexpr std::uint32_t kInvalidDisposition = 0xC0000026;
constexpr std::uint32_t kStackOverflow = 0xC00000FD;
// Not in the named list: a C++ exception nobody caught, and abort().
constexpr std::uint32_t kCppException = 0xE06D7363;
constexpr std::uint32_t kFatalAppExit = 0x40000015;
constexpr std::uint32_t kNoncontinuableFlag = 1;
}  // namespace seh

struct CrashInfo {
  std::uint32_t code = 0;
  std::uint32_t flags = 0;
  // The instruction that failed (0 when unknown).
  std::uintptr_t address = 0;
  int signal = 0;
  // True when an uncaught C++ exception ended here; it is the current
  // exception while the filter runs.
  bool uncaughtException = false;
};

// Runs on the failing thread, on an alternate stack for signals; it must
// only use async-signal-safe calls and must not return.
using CrashFilter = void (*)(const CrashInfo& info);

// Installs the filter for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT
// and std::terminate, replacing any earlier filter. Also prepares the calling
// thread (see below) and the exit-word channel.
void InstallCrashFilter(CrashFilter filter);

// Gives the calling thread an alternate signal stack, so that a stack
// overflow still reaches the filter. Threads of our own call it at start.
void PrepareThreadForCrashes();

// The path of the running executable (resolved at install time).
const char* ExecutablePathForCrash();

}  // namespace zm::platform
