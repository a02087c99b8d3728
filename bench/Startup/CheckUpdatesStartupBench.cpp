// The launcher's check for updates (-check_updates) from the start of its
// process to its first request reaching the demo update service on
// 127.0.0.1, and to its exit, beside curl asking the same address the same
// question. Both start as fresh processes with the same warm page cache;
// the launcher has its window views beside it, as installed, and must not
// load them. Lower is better: the ratio is our time over curl's.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Launcher/Page/LauncherViews.h"
#include "support/BenchSupport.h"
#include "support/Processes/ChildProcess.h"
#include "support/Processes/ProgramViews.h"
#include "support/TempFolder.h"
#include "support/Servers/UpdateService.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zm::bench::Series;

constexpr int kRounds = 15;

// When the service saw the first request of the run under way.
class FirstRequest {
 public:
  void Arm() {
    std::lock_guard<std::mutex> lock(mutex_);
    at_.reset();
  }
  void Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!at_) at_ = Clock::now();
  }
  std::optional<Clock::time_point> At() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return at_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> at_;
};

// Runs the command to its end; false when it did not start or failed.
// first: seconds from the start to the service's first request.
bool RunTimed(const std::vector<std::string>& command, bool mustExitZero, FirstRequest& request, Series& first) {
  request.Arm();
  zm::testing::ChildOptions options;
  options.output = zm::testing::ChildStream::Null();
  options.error = zm::testing::ChildStream::Null();
  options.searchPath = true;
  const Clock::time_point start = Clock::now();
  zm::testing::ChildProcess child(command, options);
  const int status = child.Wait();
  const std::optional<Clock::time_point> seen = request.At();
  if (!child.Started() || !seen || !WIFEXITED(status) || (mustExitZero && WEXITSTATUS(status) != 0)) return false;
  first.seconds.push_back(std::chrono::duration<double>(*seen - start).count());
  return true;
}

// The shared libraries the program loads before its main.
std::size_t CountLibraries(const std::string& program) {
  zm::testing::ChildOptions options;
  options.set = {{"LD_TRACE_LOADED_OBJECTS", "1"}};
  zm::testing::ChildProcess child({program}, options);
  std::size_t count = 0;
  for (std::string line = child.ReadLine(); !line.empty(); line = child.ReadLine()) ++count;
  child.Wait();
  return count;
}

void PrintMilliseconds(const Series& series) {
  std::vector<double> sorted = series.seconds;
  std::sort(sorted.begin(), sorted.end());
  std::printf("  %-34s %7.1f / %7.1f / %7.1f ms\n", series.name.c_str(), sorted.front() * 1e3,
              zm::bench::Median(sorted) * 1e3, sorted.back() * 1e3);
}

// Per round, our time over the tool's; the median of those.
double MedianRatio(const Series& ours, const Series& tool) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.seconds.size() && i < tool.seconds.size(); ++i) {
    ratios.push_back(ours.seconds[i] / tool.seconds[i]);
  }
  return zm::bench::Median(ratios);
}

}  // namespace

int main() {
  if (!zm::bench::HaveProgram("curl")) {
    std::fprintf(stderr, "curl is missing\n");
    return 1;
  }
  zm::bench::BenchFolder folder;
  // What the launcher keeps per user stays in the benchmark's folder.
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  zm::testing::UpdateServiceOptions options;
  options.game.size = 64 * 1024;
  options.fullInstalls = false;
  const zm::testing::UpdateServiceData data(folder / "service", options);
  zm::testing::UpdateService service(data);
  FirstRequest request;
  service.SetOverride([&request](const zm::testing::ServiceRequest& asked) -> std::optional<zm::testing::ServiceReply> {
    if (asked.Path() == "/update") request.Seen();
    return std::nullopt;
  });

  // An installation of version 1 that asks the service.
  const fs::path game = folder / "game";
  fs::create_directories(game);
  const fs::path program = game / "SorvoLauncher";
  fs::copy_file(LAUNCHER_PROGRAM, program);
  ::chmod(program.c_str(), 0755);
  zm::testing::LinkViewsBeside(LAUNCHER_PROGRAM, program, kLauncherViewsModule);
  zm::testing::WriteBytes((game / "SorvoLauncher.cfg").string(),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><lang>en</lang><client_ver>1.0</client_ver>"
                          "<content_ver>1.0</content_ver><patch_info_urls><item>" +
                              service.UpdateUrl() + "</item></patch_info_urls></info>\n");
  const std::vector<std::string> ours = {program.string(), "-check_updates", "-protocol", "1"};

  // One untimed run of each warms the page cache and gives curl the very
  // address the launcher asks, query included.
  Series warmFirst("warm-up");
  if (!RunTimed(ours, false, request, warmFirst)) {
    std::fprintf(stderr, "the launcher's check did not ask the service\n");
    return 1;
  }
  std::string target;
  for (const zm::testing::ServiceRequest& asked : service.Requests()) {
    if (asked.Path() == "/update") target = asked.target;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(service.Port()) + target;
  const std::vector<std::string> curl = {"curl", "--silent", "--fail", "--noproxy", "*", "--output", "/dev/null", url};
  if (!RunTimed(curl, true, request, warmFirst)) {
    std::fprintf(stderr, "curl could not ask %s\n", url.c_str());
    return 1;
  }

  std::printf("shared libraries loaded at start: SorvoLauncher %zu, curl %zu\n", CountLibraries(program.string()),
              CountLibraries("/usr/bin/curl"));
  zm::bench::PrintLoad("before");
  Series oursFirst("SorvoLauncher -check_updates, request");
  Series curlFirst("curl, request");
  Series oursExit("SorvoLauncher -check_updates, exit");
  Series curlExit("curl, exit");
  zm::bench::Alternate(
      kRounds, oursExit, curlExit, [] {}, [&] { return RunTimed(ours, false, request, oursFirst); },
      [&] { return RunTimed(curl, true, request, curlFirst); });
  zm::bench::PrintLoad("after");

  std::printf("from the start of the process (%d rounds, turns alternating)\n  %-34s %s\n", kRounds, "",
              "min / median / max");
  PrintMilliseconds(oursFirst);
  PrintMilliseconds(curlFirst);
  PrintMilliseconds(oursExit);
  PrintMilliseconds(curlExit);
  std::printf("to exit, ours over curl's (lower is better): %.2f\n", MedianRatio(oursExit, curlExit));
  std::printf("lower is better: our time over curl's\n");
  zm::bench::PrintRatio("check-updates-first-request-vs-curl", MedianRatio(oursFirst, curlFirst), "<= 2.0");
  return 0;
}
