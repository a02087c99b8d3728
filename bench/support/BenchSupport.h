#pragma once
// What the benchmarks share: a temporary folder, random files, the
// page-cache read loop, standard tools run as child processes, contenders
// timed in alternation, the figures printed side by side with the
// machine's load, and the ratio lines.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <stdlib.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zm::bench {

namespace fs = std::filesystem;

// A fresh folder under parent, removed with everything in it at the end.
class BenchFolder {
 public:
  explicit BenchFolder(const fs::path& parent = fs::temp_directory_path()) {
    std::string pattern = (parent / "zm-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder under " + parent.string());
    path_ = pattern;
  }
  ~BenchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Incompressible bytes, the same for the same seed.
inline void FillRandom(unsigned char* data, std::size_t size, std::uint64_t& state) {
  for (std::size_t i = 0; i < size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const std::size_t n = std::min<std::size_t>(8, size - i);
    for (std::size_t k = 0; k < n; ++k) data[i + k] = static_cast<unsigned char>(state >> (8 * k));
  }
}

inline void WriteRandomFile(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path.string());
  std::vector<unsigned char> chunk(1 << 20);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done));
    FillRandom(chunk.data(), n, state);
    if (std::fwrite(chunk.data(), 1, n, file) != n) throw std::runtime_error("cannot write " + path.string());
    done += n;
  }
  std::fclose(file);
}

// Reads the file once so that later reads come from the page cache.
inline void Warm(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<char> buffer(1 << 20);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
}

// The page-cache bound of reading files: each read to its end in this
// process through one 1 MiB buffer that stays in place, nothing computed.
// True when every file was read.
inline bool ReadLoopThrough(const std::vector<std::string>& paths, std::vector<char>& buffer) {
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
    }
    ::close(fd);
    if (got < 0) return false;
  }
  return true;
}

inline bool ReadLoop(const std::vector<std::string>& paths) {
  static std::vector<char> buffer(1 << 20);
  return ReadLoopThrough(paths, buffer);
}

// As many read loops at once as threads, each with a buffer of its own, the
// files dealt out to them in turn. True when every file was read.
inline bool ReadLoops(const std::vector<std::string>& paths, unsigned threads) {
  if (threads <= 1) return ReadLoop(paths);
  std::vector<std::vector<std::string>> shares(threads);
  for (std::size_t i = 0; i < paths.size(); ++i) shares[i % threads].push_back(paths[i]);
  std::vector<char> results(threads, 0);
  std::vector<std::thread> loops;
  for (unsigned i = 0; i < threads; ++i) {
    loops.emplace_back([&shares, &results, i] {
      std::vector<char> buffer(1 << 20);
      results[i] = ReadLoopThrough(shares[i], buffer) ? 1 : 0;
    });
  }
  for (std::thread& loop : loops) loop.join();
  return std::all_of(results.begin(), results.end(), [](char ok) { return ok != 0; });
}

// True when the two files hold the same bytes.
inline bool SameFiles(const fs::path& a, const fs::path& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  std::vector<char> x(1 << 20);
  std::vector<char> y(1 << 20);
  while (first && second) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (first.gcount() != second.gcount() || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(first.gcount())))
      return false;
  }
  return !first && !second;
}

// Writes out what is dirty on the file system that holds path, so that one
// contender's write-back does not slow the next one down.
inline void SyncFileSystem(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

// What prepares a run that writes to path: whatever an earlier run left
// there goes, and the file system is written out.
inline std::function<void()> Clearing(const fs::path& path) {
  return [path] {
    std::error_code ignored;
    fs::remove_all(path, ignored);
    SyncFileSystem(path.parent_path());
  };
}

inline bool IsTmpfs(const fs::path& path) {
  struct statfs info {};
  return ::statfs(path.c_str(), &info) == 0 && info.f_type == 0x01021994;  // TMPFS_MAGIC
}

// Starts a program found on PATH with its output thrown away; -1 when it
// cannot be started.
inline pid_t Spawn(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Waits for a started program; true when it exited with 0. usage (may be
// null) gets what it spent; its ru_maxrss is no more than this process's
// peak, which a child starts from.
inline bool Wait(pid_t pid, struct rusage* usage = nullptr) {
  if (pid < 0) return false;
  int status = 0;
  struct rusage spent {};
  while (::wait4(pid, &status, 0, &spent) < 0) {
  }
  if (usage) *usage = spent;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a program found on PATH with its output thrown away; true when it
// exits with 0.
inline bool Run(const std::vector<std::string>& arguments) { return Wait(Spawn(arguments)); }

// Starts the programs all at once and waits until the last one ends; true
// when every one exited with 0.
inline bool RunTogether(const std::vector<std::vector<std::string>>& commands) {
  std::vector<pid_t> pids;
  for (const auto& command : commands) pids.push_back(Spawn(command));
  bool ok = true;
  for (const pid_t pid : pids) ok = Wait(pid) && ok;
  return ok;
}

inline bool HaveProgram(const std::string& name) { return Run({"sh", "-c", "command -v " + name}); }

struct Series {
  explicit Series(std::string name) : name(std::move(name)) {}
  std::string name;
  std::vector<double> seconds;
};

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Times ours and the tool in turn, round after round, the one that goes
// first changing every round; prepare runs untimed before every run.
// Returns the median of the rounds' ratios (the tool's time over ours), so
// a machine whose speed drifts during the run still compares fairly.
inline double Alternate(int rounds, Series& ours, Series& tool, const std::function<void()>& prepare,
                        const std::function<bool()>& runOurs, const std::function<bool()>& runTool) {
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    double times[2] = {0, 0};
    for (int turn = 0; turn < 2; ++turn) {
      const bool oursNow = (turn == 0) == (round % 2 == 0);
      prepare();
      const auto start = std::chrono::steady_clock::now();
      const bool ok = oursNow ? runOurs() : runTool();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!ok) throw std::runtime_error((oursNow ? ours.name : tool.name) + " failed");
      (oursNow ? ours : tool).seconds.push_back(seconds);
      times[oursNow ? 0 : 1] = seconds;
    }
    ratios.push_back(times[1] / times[0]);
  }
  return Median(ratios);
}

// "name  min/median/max s  min/median/max MB/s" for a series that moved bytes.
inline void PrintSeries(const Series& series, std::uint64_t bytes) {
  std::vector<double> sorted = series.seconds;
  std::sort(sorted.begin(), sorted.end());
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("  %-34s %7.3f / %7.3f / %7.3f s   %8.0f / %8.0f / %8.0f MB/s\n", series.name.c_str(), sorted.front(),
              Median(sorted), sorted.back(), mb / sorted.back(), mb / Median(sorted), mb / sorted.front());
}

// The load the figures were taken under: "load average: 1m 5m 15m".
inline void PrintLoad(const char* when) {
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// The line a target is judged by: "ratio: <what> <measured> (target <target>)".
inline void PrintRatio(const std::string& what, double measured, const std::string& target) {
  std::printf("ratio: %s %.2f (target %s)\n", what.c_str(), measured, target.c_str());
}

inline void PrintHeader(const std::string& title) {
  std::printf("%s\n  %-34s %-35s %s\n", title.c_str(), "", "min / median / max", "slowest / median / fastest");
}

}  // namespace zm::bench
