/*
 * Handles a crash from the first log line to the end of the process. Both filters log the crash
 * and finish in Terminate; the restart filter asks the user in between and tries to start the
 * executable again. The termination code therefore depends on whether that start succeeded, not
 * just on the user's answer. Log lines that must work inside a signal handler are built in
 * fixed-size buffers and go through WriteLogSignalSafe.
 */
#include "Base/Process/CrashHandling.h"

#include <exception>

#include "Base/Errors/Exception.h"
#include "Base/Text/FixedText.h"
#include "Base/Log/Log.h"
#include "Platform/Processes/ExitWord.h"
#include "Platform/Processes/MessageBox.h"
#include "Platform/Processes/SignalSafeSpawn.h"
#include "Platform/Errors/SystemError.h"

namespace zm::utils {
namespace {

using DescriptionText = FixedText<256>;

// Shared by the crash log and DescribeSehException, so both give the same words. The address is
// printed in decimal: 0x1000 appears as addr=4096.
DescriptionText Describe(const platform::CrashInfo& info) {
  DescriptionText text;
  text.Append(L"Unexpected exception: code=").Append(ExceptionCodeName(info.code));
  text.Append(L" flags=").AppendDecimal(info.flags);
  text.Append(L" addr=").AppendDecimal(info.address);
  return text;
}

// An escaped C++ exception is not a signal: its texts can still be read.
void LogEscapedException(const platform::CrashInfo& info) {
  if (!info.uncaughtException) return;
  try {
    // Rethrowing is the way to get at the type of the exception in flight. Exception is caught
    // first because its separate message text would be lost in the other handlers.
    std::rethrow_exception(std::current_exception());
  } catch (const Exception& e) {
    WriteLog(LOG_ERROR, String::Format(L"Unhandled exception: what=\"%s\" msg=\"%s\"", e.What(), e.Message()));
  } catch (const std::exception& e) {
    WriteLog(LOG_ERROR, String::Format(L"Unhandled exception: what=\"%S\"", e.what()));
  } catch (...) {
    WriteLog(LOG_ERROR, L"Unhandled exception of an unknown type");
  }
}

// The exception's own texts come first, then the general line, which is written for signals and
// escaped exceptions alike. The temporary that Describe returns lives until the end of the full
// statement, so its c_str() stays valid during the call.
void LogCrash(const platform::CrashInfo& info) {
  LogEscapedException(info);
  WriteLogSignalSafe(LOG_ERROR, Describe(info).c_str());
}

}  // namespace

// Returns string literals, so the result needs no allocation, is never null and stays valid for
// the whole run.
const wchar_t* ExceptionCodeName(std::uint32_t code) {
  namespace seh = platform::seh;
  switch (code) {
    case seh::kDatatypeMisalignment: return L"EXCEPTION_DATATYPE_MISALIGNMENT";
    case seh::kBreakpoint: return L"EXCEPTION_BREAKPOINT";
    case seh::kSingleStep: return L"EXCEPTION_SINGLE_STEP";
    case seh::kAccessViolation: return L"EXCEPTION_ACCESS_VIOLATION";
    case seh::kInPageError: return L"EXCEPTION_IN_PAGE_ERROR";
    case seh::kIllegalInstruction: return L"EXCEPTION_ILLEGAL_INSTRUCTION";
    case seh::kNoncontinuableException: return L"EXCEPTION_NONCONTINUABLE_EXCEPTION";
    case seh::kInvalidDisposition: return L"EXCEPTION_INVALID_DISPOSITION";
    case seh::kArrayBoundsExceeded: return L"EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case seh::kFltDenormalOperand: return L"EXCEPTION_FLT_DENORMAL_OPERAND";
    case seh::kFltDivideByZero: return L"EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case seh::kFltInexactResult: return L"EXCEPTION_FLT_INEXACT_RESULT";
    case seh::kFltInvalidOperation: return L"EXCEPTION_FLT_INVALID_OPERATION";
    case seh::kFltOverflow: return L"EXCEPTION_FLT_OVERFLOW";
    case seh::kFltStackCheck: return L"EXCEPTION_FLT_STACK_CHECK";
    case seh::kFltUnderflow: return L"EXCEPTION_FLT_UNDERFLOW";
    case seh::kIntDivideByZero: return L"EXCEPTION_INT_DIVIDE_BY_ZERO";
    case seh::kIntOverflow: return L"EXCEPTION_INT_OVERFLOW";
    case seh::kPrivInstruction: return L"EXCEPTION_PRIV_INSTRUCTION";
    case seh::kStackOverflow: return L"EXCEPTION_STACK_OVERFLOW";
    default: return L"unknown";
  }
}

String DescribeSehException(const platform::CrashInfo& info) { return String(Describe(info).c_str()); }

// The line is logged before the process ends, since nothing can run afterwards. The same code
// object supplies both the logged text and the exit word, so the two agree.
void Terminate(const TerminationCode& code) {
  FixedText<256> line;
  line.Append(L"Termination. ").Append(code.ToText().c_str());
  WriteLogSignalSafe(LOG_INFO, line.c_str());
  platform::TerminateProcess(code.GetCode());
}

void OnUnhandledExceptionClose(const platform::CrashInfo& info) {
  LogCrash(info);
  Terminate(TerminationCode(CR_CLOSE_AFTER_UNHANDLED_EXCEPTION));
}

void OnUnhandledExceptionRestart(const platform::CrashInfo& info) {
  // Logged before the message box opens, so the crash is on record even if the user never answers
  // it.
  LogCrash(info);
  bool restarted = false;
  const int answer = platform::ShowMessageBoxSignalSafe(
      "An unhandled exception is occured.\r\nThe application will be restarted.", "Sorvo - Critical Error",
      platform::mb::MB_OKCANCEL | platform::mb::MB_ICONERROR);
  // Any answer other than OK skips the restart and leads straight to termination.
  if (answer == platform::mb::IDOK) {
    // The running executable itself, not a name looked up in the current folder.
    const char* program = platform::ExecutablePathForCrash();
    WriteLogSignalSafe(LOG_INFO, L"restart launcher: cmd=\"-restart\"");
    // The list must end with a null pointer. The casts only satisfy the char* element type that an
    // argument vector has.
    char* argv[] = {const_cast<char*>(program), const_cast<char*>("-restart"), nullptr};
    pid_t pid = 0;
    const int error = platform::SpawnSignalSafe(program, argv, &pid);
    if (error == 0) {
      restarted = true;
    } else {
      // The spawn reports an errno value, which is translated to a Windows error number before it
      // is logged.
      FixedText<1024> line;
      line.Append(L"start process: name=\"").AppendUtf8(program).Append(L"\" sys_error=\"");
      line.AppendDecimal(platform::Win32FromErrno(error)).Append(L"\"");
      WriteLogSignalSafe(LOG_ERROR, line.c_str());
    }
  }
  // The code starts as a plain close and changes to the restart reason only when a new process was
  // really started. OK followed by a failed spawn thus still ends with the close reason.
  TerminationCode code(CR_CLOSE_AFTER_UNHANDLED_EXCEPTION);
  if (restarted) code.SetReason(CR_RESTART_AFTER_UNHANDLED_EXCEPTION);
  Terminate(code);
}

}  // namespace zm::utils
