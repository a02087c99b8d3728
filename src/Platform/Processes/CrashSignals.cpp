/*
 * Turns a fatal signal or a call to std::terminate into a CrashInfo and passes it to the one
 * process-wide filter, on the thread that failed. InstallCrashFilter does the preparation in
 * advance, so that the handler only reads state that is already filled in. Signal stacks belong to
 * single threads, so each thread has to call PrepareThreadForCrashes for itself, while the
 * handlers and the filter are shared by the whole process. A filter that returns does not save the
 * process: both paths go on to end it.
 */
#include "Platform/Processes/CrashSignals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "Platform/Processes/ExitWord.h"
#include "Platform/Processes/MessageBox.h"
#include "Platform/Processes/ProcessImage.h"
#include "Platform/Time/LocalTime.h"

namespace zm::platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr std::size_t kAltStackSize = 64 * 1024;
// A fault this close to the low end of a thread's stack is an overflow.
constexpr std::uintptr_t kGuardReach = 64 * 1024;

std::atomic<CrashFilter> g_filter{nullptr};
char g_executable[PATH_MAX];

// Zero means the stack bounds could not be read; CodeOf then reports each SIGSEGV of this thread
// as an access violation.
thread_local std::uintptr_t t_stackLow = 0;
thread_local bool t_prepared = false;

// The alternate stack of a thread, given back when the thread ends.
struct AlternateStack {
  void* memory = nullptr;
  ~AlternateStack() {
    if (!memory) return;
    // The kernel must forget the stack before it is unmapped, or a late signal on this thread
    // would be delivered onto memory that is gone.
    stack_t disabled{};
    disabled.ss_flags = SS_DISABLE;
    ::sigaltstack(&disabled, nullptr);
    ::munmap(memory, kAltStackSize);
  }
};
thread_local AlternateStack t_alternateStack;

std::uint32_t CodeOf(int signal, const siginfo_t* info) {
  const int code = info ? info->si_code : 0;
  switch (signal) {
    case SIGSEGV: {
      const auto fault = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
      // The window reaches 64 KiB to both sides of the low end, since an overflow can hit the
      // guard area below it or the last pages above it. With the low end at 0x7f0000100000, faults
      // from 0x7f00000f0000 up to, but not including, 0x7f0000110000 count as overflow.
      if (t_stackLow != 0 && fault + kGuardReach >= t_stackLow && fault < t_stackLow + kGuardReach) {
        return seh::kStackOverflow;
      }
      return seh::kAccessViolation;
    }
    case SIGBUS:
      return code == BUS_ADRALN ? seh::kDatatypeMisalignment : seh::kInPageError;
    case SIGILL:
      return code == ILL_PRVOPC || code == ILL_PRVREG ? seh::kPrivInstruction : seh::kIllegalInstruction;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return seh::kIntDivideByZero;
        case FPE_INTOVF: return seh::kIntOverflow;
        case FPE_FLTDIV: return seh::kFltDivideByZero;
        case FPE_FLTOVF: return seh::kFltOverflow;
        case FPE_FLTUND: return seh::kFltUnderflow;
        case FPE_FLTRES: return seh::kFltInexactResult;
        case FPE_FLTSUB: return seh::kArrayBoundsExceeded;
        default: return seh::kFltInvalidOperation;
      }
    case SIGTRAP:
      return code == TRAP_TRACE ? seh::kSingleStep : seh::kBreakpoint;
    // SIGABRT is the signal in kSignals that has no case of its own and ends here.
    default:
      return seh::kFatalAppExit;
  }
}

std::uintptr_t InstructionOf(const void* context) {
#if defined(__x86_64__)
  return context ? static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP])
                 : 0;
#elif defined(__aarch64__)
  return context ? static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc) : 0;
#else
  (void)context;
  return 0;
#endif
}

void OnSignal(int signal, siginfo_t* info, void* context) {
  CrashInfo crash;
  crash.code = CodeOf(signal, info);
  crash.address = InstructionOf(context);
  crash.signal = signal;
  if (CrashFilter filter = g_filter.load()) filter(crash);
  // No filter, or it returned: die of the signal as if we never caught it.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  ::_exit(128 + signal);
}

[[noreturn]] void OnTerminate() {
  CrashInfo crash;
  crash.code = seh::kCppException;
  crash.flags = seh::kNoncontinuableFlag;
  // std::terminate can also be called with no exception in flight, for instance by destroying a
  // joinable std::thread. The code is the same then, and only this field tells the two apart.
  crash.uncaughtException = std::current_exception() != nullptr;
  if (CrashFilter filter = g_filter.load()) filter(crash);
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

void PrepareThreadForCrashes() {
  // The mark is set before the work, so a thread whose setup fails is not tried again by a later
  // call.
  if (t_prepared) return;
  t_prepared = true;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0) t_stackLow = reinterpret_cast<std::uintptr_t>(low);
    pthread_attr_destroy(&attributes);
  }
  void* stack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) return;
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = kAltStackSize;
  // The thread's holder takes the memory only after the kernel accepted it. On failure it stays
  // null, and its destructor has nothing to undo.
  if (::sigaltstack(&alternate, nullptr) != 0) {
    ::munmap(stack, kAltStackSize);
    return;
  }
  t_alternateStack.memory = stack;
}

void InstallCrashFilter(CrashFilter filter) {
  std::string executable;
  // The strict comparison leaves room for the terminating NUL. If the path is unknown or too long,
  // the buffer keeps what it had, which is an empty string on the first install.
  if (ExecutablePath(0, executable) && executable.size() < sizeof g_executable) {
    std::memcpy(g_executable, executable.c_str(), executable.size() + 1);
  }
  PrepareExitChannel();
  PrepareSignalSafeLocalTime();
  PrepareMessageBoxes();
  PrepareThreadForCrashes();
  // The filter is stored before the handlers go in, so a signal that arrives right after sigaction
  // already finds it.
  g_filter.store(filter);

  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  sigemptyset(&action.sa_mask);
  // A crash inside the filter itself ends the process by default.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
  std::set_terminate(OnTerminate);
}

const char* ExecutablePathForCrash() { return g_executable; }

}  // namespace zm::platform
