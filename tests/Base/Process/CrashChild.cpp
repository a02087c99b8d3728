// A launcher stand-in that crashes on request, for the crash-handling tests.
//   crash_child <log file> <what> [restart]   (what "unlink-then-null" deletes
//                                              the program file first)
//   crash_child -restart           (the restarted instance: records its
//                                   arguments in $CRASH_CHILD_MARKER)

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Base/Process/CrashHandling.h"
#include "Base/Errors/Exception.h"
#include "Base/Log/Log.h"
#include "Base/Log/LogFile.h"
#include "Base/Log/LogQueue.h"
#include "Platform/Processes/ExitWord.h"
#include "Platform/Processes/Thread.h"

namespace {

volatile int g_zero = 0;

// Deep enough to overflow any stack; the bound keeps the compiler from
// calling it endless.
int Recurse(long depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return depth > 100000000 ? frame[0] : Recurse(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zm::utils;
  if (argc >= 2 && std::strcmp(argv[1], "-restart") == 0) {
    std::ofstream marker(std::getenv("CRASH_CHILD_MARKER"));
    for (int i = 1; i < argc; ++i) marker << argv[i] << (i + 1 < argc ? " " : "");
    return 0;
  }
  if (argc < 3) return 2;

  const bool restart = argc >= 4 && std::strcmp(argv[3], "restart") == 0;
  zm::platform::InstallCrashFilter(restart ? OnUnhandledExceptionRestart : OnUnhandledExceptionClose);
  static LogFile log;
  if (!log.Start(zm::String(argv[1]), zm::String())) return 3;
  LogQueue::Instance().SetSink(&log);
  WriteLog(LOG_INFO, L"child started");

  const std::string what = argv[2];
  if (what == "null" || what == "unlink-then-null") {
    // The program is gone when the restart looks for it.
    if (what == "unlink-then-null") ::unlink(argv[0]);
    volatile int* pointer = nullptr;
    *pointer = 1;
  } else if (what == "divide") {
    volatile int numerator = 7;
    std::printf("%d", numerator / g_zero);
  } else if (what == "stack") {
    std::printf("%d", Recurse(0));
  } else if (what == "throw") {
    ZM_THROW_USR(L"boom");
  } else if (what == "abort") {
    std::abort();
  } else if (what == "thread-stack") {
    zm::platform::StartThread([] { std::printf("%d", Recurse(0)); }).join();
  } else if (what == "exit") {
    LogQueue::Instance().SetSink(nullptr);
    log.Close();
    zm::platform::ExitProcess(0x01000003);
  }
  return 4;
}
