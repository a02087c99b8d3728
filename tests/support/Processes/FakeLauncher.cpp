// A stand-in for the game's launcher (and its client) in tray tests. Copied
// under a launcher's or client's file name, it records each run and ends as
// its plan says, through the exit-word channel as the real launcher does.
//
// Plan: "<own path>.plan", one instruction a line, in any order:
//   word <n>          the termination word to end with (decimal or 0x hex;
//                     default 0x01000011)
//   delay_ms <n>      wait that long before ending
//   wait_for <path>   wait until the file exists (at most a minute)
//   hold_mutex <name> take the named mutex (waiting for it) before the
//                     waits, note "<own path>.held", keep it until the end
//   detach            fork first: the started process ends at once with
//                     status 0 and no word, its child runs the plan as a
//                     process nobody waits for
// Record: appended to "<own path>.runs" per run:
//   run <pid>
//   cwd <folder>
//   arg <argument>    one line per argument
//   end

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Platform/Processes/ExitWord.h"
#include "Platform/KernelObjects/InterProcessMutex.h"
#include "Platform/Processes/ProcessImage.h"

namespace {

struct Plan {
  std::uint32_t word = 0x01000011;
  long delayMs = 0;
  std::string waitFor;
  bool detach = false;
  std::string holdMutex;
};

Plan ReadPlan(const std::string& path) {
  Plan plan;
  std::ifstream in(path);
  std::string key;
  while (in >> key) {
    if (key == "word") {
      std::string value;
      in >> value;
      plan.word = static_cast<std::uint32_t>(std::stoul(value, nullptr, 0));
    } else if (key == "delay_ms") {
      in >> plan.delayMs;
    } else if (key == "wait_for") {
      in >> plan.waitFor;
    } else if (key == "hold_mutex") {
      in >> plan.holdMutex;
    } else if (key == "detach") {
      plan.detach = true;
    }
  }
  return plan;
}

void Record(const std::string& path, int argc, char** argv) {
  std::ostringstream text;
  char folder[PATH_MAX] = {0};
  text << "run " << ::getpid() << "\ncwd " << (::getcwd(folder, sizeof folder) ? folder : "") << "\n";
  for (int i = 1; i < argc; ++i) text << "arg " << argv[i] << "\n";
  text << "end\n";
  const std::string bytes = text.str();
  // One write of an appending file: runs of several processes do not mix.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::exit(90);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string self;
  if (!zm::platform::ExecutablePath(0, self)) return 91;
  const Plan plan = ReadPlan(self + ".plan");
  if (plan.detach && ::fork() != 0) return 0;
  zm::platform::PrepareExitChannel();
  Record(self + ".runs", argc, argv);
  zm::platform::InterProcessMutex mutex;
  if (!plan.holdMutex.empty()) {
    if (!mutex.Open(plan.holdMutex) ||
        mutex.Acquire(zm::platform::InterProcessMutex::kInfinite) != zm::platform::InterProcessMutex::WaitResult::kAcquired) {
      return 92;
    }
    std::ofstream(self + ".held") << ::getpid() << "\n";
  }
  for (int i = 0; !plan.waitFor.empty() && ::access(plan.waitFor.c_str(), F_OK) != 0 && i < 6000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (plan.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(plan.delayMs));
  zm::platform::ExitProcess(plan.word);
}
