#pragma once
// The real launcher updating a game as a user runs it: `SorvoLauncher
// -background -protocol 1` in the game's folder with its window views and
// 7-Zip beside it, on the display this process has or on a virtual one.
// Its stage trace (VELMORA_STAGE_TRACE) gives the moments of the run on
// the monotonic clock this process reads too, so the time from the start of
// the process to each stage is finer than the log's seconds.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Launcher/Page/LauncherViews.h"
#include "support/BenchSupport.h"
#include "support/Desktop/XvfbServer.h"
#include "support/Processes/ChildProcess.h"
#include "support/Processes/ProgramViews.h"

namespace zm::bench {

// The display the launcher's window goes to: this process's own, or an
// Xvfb started for the benchmark when there is none.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    const char* own = std::getenv("DISPLAY");
    if (own && *own) {
      name_ = own;
      return;
    }
    xvfb_ = std::make_unique<zm::testing::XvfbServer>();
    if (xvfb_->Name().empty()) throw std::runtime_error("Xvfb did not start");
    name_ = xvfb_->Name();
  }

  const std::string& Name() const { return name_; }
  bool IsVirtual() const { return xvfb_ != nullptr; }

 private:
  std::string name_;
  std::unique_ptr<zm::testing::XvfbServer> xvfb_;
};

// The launcher's files in a game folder, as an installation lays them out:
// the program (a hard link to a copy of the built one, so that it takes the
// game folder for its own), its window views and the 7-Zip library.
inline void AddLauncher(const fs::path& programCopy, const fs::path& game) {
  const fs::path program = game / "SorvoLauncher";
  fs::create_hard_link(programCopy, program);
  zm::testing::LinkViewsBeside(LAUNCHER_PROGRAM, program, kLauncherViewsModule);
  fs::create_symlink(SEVENZIP_LIBRARY, game / "7z.so");
}

// The configuration of a game at version 1 that asks the service, with the
// transport given (3: BitTorrent with web seeds and HTTP, 2: HTTP only).
inline void WriteLauncherConfig(const fs::path& game, const std::string& serviceUrl, int transport) {
  std::ofstream config(game / "SorvoLauncher.cfg", std::ios::binary | std::ios::trunc);
  config << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><lang>en</lang><client_ver>1.0</client_ver>"
            "<content_ver>1.0</content_ver><launcher_transport>"
         << transport << "</launcher_transport><patch_info_urls><item>" << serviceUrl
         << "</item></patch_info_urls></info>\n";
  if (!config) throw std::runtime_error("cannot write the launcher's configuration");
}

// A moment on the monotonic clock in ns, as the stage trace stamps its lines.
inline std::int64_t MonotonicNs(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// One line of the stage trace: seconds from the start of the process.
struct TraceLine {
  double seconds;
  std::string text;
};

// What the benchmark's launchers keep per user stays in home.
inline zm::testing::ChildOptions LauncherOptions(const fs::path& home, const std::string& display,
                                                 const fs::path& trace) {
  fs::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  zm::testing::ChildOptions options;
  options.output = zm::testing::ChildStream::Null();
  options.error = zm::testing::ChildStream::File((home / "launcher-output.txt").string());
  options.unset = {"VELMORA_PAGE_HOST", "VELMORA_PAGE_INPUT", "VELMORA_PAGE_TRACE"};
  options.set = {{"DISPLAY", display},
                 {"XDG_CONFIG_HOME", (home / "config").string()},
                 {"XDG_STATE_HOME", (home / "state").string()},
                 {"VELMORA_RUNTIME_DIR", (home / "run").string()},
                 {"VELMORA_REGISTRY_FILE", (home / "registry.xml").string()},
                 {"VELMORA_FIREWALL_FILE", (home / "firewall.xml").string()},
                 {"VELMORA_NONINTERACTIVE", "1"},
                 {"VELMORA_STAGE_TRACE", trace.string()}};
  return options;
}

// Runs the launcher of the game folder until its update is complete, then
// stops it as the system would (SIGTERM). The trace's lines up to the end;
// throws when the update failed, the launcher ended first or it took longer
// than the bound.
inline std::vector<TraceLine> RunLauncherUpdate(const fs::path& game, const fs::path& home, const std::string& display,
                                                std::chrono::seconds bound = std::chrono::seconds(900)) {
  const fs::path trace = home / "stage.trace";
  std::error_code ignored;
  fs::remove(trace, ignored);
  const zm::testing::ChildOptions options = LauncherOptions(home, display, trace);
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t startNs = MonotonicNs(start);
  zm::testing::ChildProcess launcher({(game / "SorvoLauncher").string(), "-background", "-protocol", "1"}, options);
  if (!launcher.Started()) throw std::runtime_error("the launcher did not start");

  std::vector<TraceLine> lines;
  std::ifstream in;
  std::string pending;
  std::string failure;
  bool complete = false;
  while (!complete && failure.empty()) {
    if (!in.is_open()) in.open(trace, std::ios::binary);
    if (in.is_open()) {
      in.clear();
      std::string chunk(1 << 16, '\0');
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      pending.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
      for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::int64_t ns = std::stoll(line.substr(0, space));
        lines.push_back({static_cast<double>(ns - startNs) / 1e9, line.substr(space + 1)});
        const std::string& text = lines.back().text;
        if (text == "Update complete") complete = true;
        if (text == "Stop update process" || text.rfind("Update process failed", 0) == 0) failure = text;
      }
      if (complete || !failure.empty()) break;
    }
    if (!launcher.Running()) failure = "the launcher ended before its update was complete";
    else if (std::chrono::steady_clock::now() - start > bound) failure = "the update took too long";
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  launcher.Signal(SIGTERM);
  if (!launcher.WaitFor(std::chrono::seconds(30))) launcher.Kill();
  if (!failure.empty()) {
    std::string last;
    for (std::size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i) last += "\n  " + lines[i].text;
    throw std::runtime_error(failure + "; the trace ended with:" + last);
  }
  return lines;
}

// Seconds from the start of the bare page's process to its script's first
// word: the web engine's floor for the launcher's start-up on this display.
inline double RunBarePage(const std::string& display) {
  zm::testing::ChildOptions options;
  options.error = zm::testing::ChildStream::Null();
  options.set = {{"DISPLAY", display}};
  const std::int64_t startNs = MonotonicNs(std::chrono::steady_clock::now());
  zm::testing::ChildProcess page({BARE_PAGE_PROGRAM}, options);
  const std::string ready = page.ReadLine(60000);
  if (!page.Started() || ready.empty()) throw std::runtime_error("the bare page did not load");
  page.Wait();
  return static_cast<double>(std::stoll(ready) - startNs) / 1e9;
}

// The stage each marked trace line begins; the stage before the first is
// the start of the process.
inline const char* StageBegunBy(const std::string& text) {
  static const std::vector<std::pair<std::string, const char*>> kMarks = {
      {"main", "start: to the views module"},
      {"views module loaded", "start: page host (WebKit)"},
      {"page host made", "start: main window"},
      {"page navigation started", "start: page load"},
      {"page document complete", "start: page shown"},
      {"page loaded command", "start: on-load command"},
      {"Start update process", "clear data"},
      {"Obtain patch information...", "update info"},
      {"Start download process", "download: start"},
      {"Getting torrent files via http...", "download: .torrent files"},
      {"Getting patch files via ptp...", "download: BitTorrent"},
      {"torrent file complete.", "download: BitTorrent after a volume"},
      {"Getting patch files via http...", "download: HTTP"},
      {"Unpacking patches...", "unpack"},
      {"Installing patches...", "install"},
      {"Update complete. part", "between parts"},
      {"Clear old update files", "clear old files"},
  };
  for (const auto& [mark, stage] : kMarks) {
    if (mark == "main" ? text == mark : text.rfind(mark, 0) == 0) return stage;
  }
  return nullptr;
}

// Seconds per stage of one run, and to the start of the update. A moment
// of the start-up that comes after the update started (the page may report
// its document complete late) begins no stage.
inline std::map<std::string, double> StagesOf(const std::vector<TraceLine>& lines) {
  std::map<std::string, double> stages;
  std::string current = "start: process start";
  double since = 0;
  bool updating = false;
  for (const TraceLine& line : lines) {
    const bool end = line.text == "Update complete";
    const char* begun = end ? "" : StageBegunBy(line.text);
    if (!begun || (updating && std::string(begun).rfind("start:", 0) == 0)) continue;
    updating = updating || line.text == "Start update process";
    stages[current] += line.seconds - since;
    if (line.text == "Start update process") stages["= to \"Start update process\""] = line.seconds;
    current = begun;
    since = line.seconds;
  }
  return stages;
}

}  // namespace zm::bench
