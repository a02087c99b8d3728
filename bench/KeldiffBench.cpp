// Decodes and encodes a 100 MB file pair through the diff library (xdiff
// and rdiff) next to Debian's xdelta3 and rdiff on the same files, and
// prints the times and the ratios (the tool's time over ours).

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Engines/Keldiff/KeldiffObject.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSize = 100u << 20;
constexpr int kRounds = 5;

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = random();
    std::copy_n(reinterpret_cast<const char*>(&word), 8, &bytes[i]);
  }
  return bytes;
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring Wide(const fs::path& path) {
  const std::string narrow = path.string();
  return std::wstring(narrow.begin(), narrow.end());
}

bool Tool(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Seconds(const std::function<bool()>& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::fprintf(stderr, "a measured run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Pair {
  double ours;
  double tool;
};

// Ours and the tool in turn after one unmeasured round each, the median of
// each.
Pair Measure(const std::function<bool()>& ours, const std::function<bool()>& tool) {
  Seconds(ours);
  Seconds(tool);
  std::vector<double> a;
  std::vector<double> b;
  for (int round = 0; round < kRounds; ++round) {
    a.push_back(Seconds(ours));
    b.push_back(Seconds(tool));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return {a[kRounds / 2], b[kRounds / 2]};
}

void Check(const fs::path& produced, const std::string& expected, const char* what) {
  if (Read(produced) != expected) {
    std::fprintf(stderr, "%s: output differs from the target\n", what);
    std::exit(1);
  }
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "keldiff-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;

  // A new version: scattered rewrites, a 20 MB block moved to the end, 1 MB added.
  const std::string source = RandomBytes(kSize, 1);
  std::string target = source;
  std::mt19937 random(2);
  for (int i = 0; i < 300; ++i) {
    const std::size_t at = random() % (target.size() - 64);
    for (int k = 0; k < 48; ++k) target[at + k] = static_cast<char>(random());
  }
  const std::string moved = target.substr(40u << 20, 20u << 20);
  target.erase(40u << 20, 20u << 20);
  target += moved + RandomBytes(1u << 20, 3);
  Write(dir / "source", source);
  Write(dir / "target", target);
  // Written back before anything is timed, so no run pays for it.
  ::sync();
  const std::string s = (dir / "source").string();
  const std::string t = (dir / "target").string();

  keldiff::keldiffobj diffs;
  diffs.SetLibraryFolder((Wide(RSYNC_LIBRARY_FOLDER) + L"/").c_str());

  // xdiff: the tool's own delta (-0, no secondary compression) decoded by both.
  if (!Tool({"xdelta3", "-e", "-0", "-S", "none", "-f", "-B67108864", "-W16777216", "-s", s, t,
             (dir / "tool.xdiff").string()})) {
    return 1;
  }
  const Pair xdecode = Measure(
      [&] { return diffs.DecodeQuiet(Wide(dir / "source").c_str(), Wide(dir / "out1").c_str(),
                                     Wide(dir / "tool.xdiff").c_str()) == 0; },
      [&] { return Tool({"xdelta3", "-d", "-f", "-s", s, (dir / "tool.xdiff").string(), (dir / "out2").string()}); });
  Check(dir / "out1", target, "xdiff decode");
  Check(dir / "out2", target, "xdelta3 -d");

  const Pair xencode = Measure(
      [&] { return diffs.Encode(Wide(dir / "source").c_str(), Wide(dir / "target").c_str(),
                                Wide(dir / "ours").c_str(), 1, 1, 0, 50) == 0; },
      [&] { return Tool({"xdelta3", "-e", "-0", "-S", "none", "-f", "-B67108864", "-W16777216", "-s", s, t,
                         (dir / "tool2.xdiff").string()}); });

  // rdiff: the tool's delta decoded by both; encodes with the same block
  // and strong-sum lengths.
  const std::string signature = (dir / "tool.sig").string();
  const Pair rencode = Measure(
      [&] { return diffs.Encode(Wide(dir / "source").c_str(), Wide(dir / "target").c_str(),
                                Wide(dir / "ours").c_str(), 0, 1, 0, 50) == 0; },
      [&] {
        fs::remove(signature);
        fs::remove(dir / "tool.rdiff");
        return Tool({"rdiff", "signature", "-b", "2048", "-S", "8", s, signature}) &&
               Tool({"rdiff", "delta", signature, t, (dir / "tool.rdiff").string()});
      });
  const Pair rdecode = Measure(
      [&] { return diffs.DecodeQuiet(Wide(dir / "source").c_str(), Wide(dir / "out3").c_str(),
                                     Wide(dir / "tool.rdiff").c_str()) == 0; },
      [&] {
        fs::remove(dir / "out4");
        return Tool({"rdiff", "patch", s, (dir / "tool.rdiff").string(), (dir / "out4").string()});
      });
  Check(dir / "out3", target, "rdiff decode");
  Check(dir / "out4", target, "rdiff patch");

  std::printf("100 MB pair: xdiff %.2f MB (xdelta3 %.2f MB), rdiff %.2f MB (rdiff %.2f MB)\n",
              static_cast<double>(fs::file_size(dir / "ours.xdiff")) / 1e6,
              static_cast<double>(fs::file_size(dir / "tool2.xdiff")) / 1e6,
              static_cast<double>(fs::file_size(dir / "ours.rdiff")) / 1e6,
              static_cast<double>(fs::file_size(dir / "tool.rdiff")) / 1e6);
  std::printf("%-14s %10s %10s\n", "", "ours s", "tool s");
  std::printf("%-14s %10.3f %10.3f  (xdelta3 -d)\n", "xdiff decode", xdecode.ours, xdecode.tool);
  std::printf("%-14s %10.3f %10.3f  (xdelta3 -e -0)\n", "xdiff encode", xencode.ours, xencode.tool);
  std::printf("%-14s %10.3f %10.3f  (rdiff patch)\n", "rdiff decode", rdecode.ours, rdecode.tool);
  std::printf("%-14s %10.3f %10.3f  (rdiff signature + delta)\n", "rdiff encode", rencode.ours, rencode.tool);
  std::printf("ratio: xdiff-decode-vs-xdelta3 %.2f (target 2.0)\n", xdecode.tool / xdecode.ours);
  std::printf("ratio: xdiff-encode-vs-xdelta3 %.2f (target 1.0)\n", xencode.tool / xencode.ours);
  std::printf("ratio: rdiff-decode-vs-rdiff %.2f (target 1.0)\n", rdecode.tool / rdecode.ours);
  std::printf("ratio: rdiff-encode-vs-rdiff %.2f (target 1.0)\n", rencode.tool / rencode.ours);

  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
