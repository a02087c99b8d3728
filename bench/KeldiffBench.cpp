// Decodes and encodes a 100 MB file pair through the diff library (xdiff
// and rdiff) next to Debian's xdelta3 and rdiff on the same files, and
// prints the times, the decode's peak memory and the ratios (the tool's
// time over ours). Every run starts from the same cache state: inputs
// read once, the output folder empty and the file system written out. A
// decode ends with the new file at its name, so the tools' decodes are
// followed by the `mv` that puts their output there. The xdiff decode is
// timed twice: in this process (as the launcher decodes file after file)
// against xdelta3 with the whole source as its window, and as a process of
// its own against xdelta3's fastest window; its ratio line takes the lower.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engines/Keldiff/KeldiffObject.h"
#include "support/BenchSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace zm::bench;

constexpr std::uint64_t kSize = 100u << 20;
constexpr int kRounds = 5;
// xdelta3 -d reads its source into buffers of the window's size; on a
// machine whose page faults are dear a small window is its faster setting.
constexpr char kSmallWindow[] = "16777216";

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(&bytes[i], &word, 8);
  }
  return bytes;
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Check(const fs::path& produced, const fs::path& expected, const char* what) {
  if (!SameFiles(produced, expected)) throw std::runtime_error(std::string(what) + ": output differs from the target");
}

std::wstring Wide(const fs::path& path) {
  const std::string narrow = path.string();
  return std::wstring(narrow.begin(), narrow.end());
}

// Runs of one contender alone, each after prepare.
void Repeat(int rounds, Series& series, const std::function<void()>& prepare, const std::function<bool()>& run) {
  for (int round = 0; round < rounds; ++round) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    if (!run()) throw std::runtime_error(series.name + " failed");
    series.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// The physical floor of a decode: its output written in 1 MiB pieces to a
// new file on the same file system.
bool WriteLoop(const fs::path& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  static const std::vector<char> piece(1 << 20, 'x');
  bool ok = true;
  for (std::uint64_t done = 0; ok && done < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - done));
    const ssize_t written = ::write(fd, piece.data(), n);
    ok = written > 0;
    done += ok ? static_cast<std::uint64_t>(written) : 0;
  }
  return ::close(fd) == 0 && ok;
}

// Peak memory is measured in a fresh process, this program started again
// with one of these words: a process's peak carries over into whatever it
// starts (a spawned child counts its parent's memory until it runs its own
// program), so neither the tool nor our decode may start from this one.
constexpr char kPeakOfOurs[] = "--peak-of-our-decode";  // source target diff
constexpr char kPeakOfTool[] = "--peak-of-tool";       // program and arguments

std::uint64_t StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return std::stoull(line.substr(length));
  }
  return 0;
}

// The helper's work: prints the peak resident KiB of the decode or of the
// tool's process.
int PrintPeak(int argc, char** argv) {
  if (std::strcmp(argv[1], kPeakOfOurs) == 0 && argc == 5) {
    keldiff::keldiffobj diffs;
    diffs.SetLibraryFolder((Wide(RSYNC_LIBRARY_FOLDER) + L"/").c_str());
    if (diffs.DecodeQuiet(Wide(argv[2]).c_str(), Wide(argv[3]).c_str(), Wide(argv[4]).c_str()) != 0) return 1;
    std::printf("%llu\n", static_cast<unsigned long long>(StatusKiB("VmHWM:")));
    return 0;
  }
  if (std::strcmp(argv[1], kPeakOfTool) == 0 && argc > 2) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execvp(argv[2], argv + 2);
      ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    std::printf("%llu\n", static_cast<unsigned long long>(usage.ru_maxrss));
    return 0;
  }
  return 2;
}

// Runs the helper and reads the peak it prints, in KiB.
std::uint64_t PeakKiB(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "/proc/self/exe");
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(channel[1]);
  std::string text;
  char buffer[64];
  for (ssize_t n; error == 0 && (n = ::read(channel[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, n);
  ::close(channel[0]);
  int status = 0;
  if (error != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
    throw std::runtime_error("measuring the peak of " + arguments[1] + " failed");
  }
  return std::stoull(text);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc > 1) return PrintPeak(argc, argv);
  // On a disk: the write-back and the rename are part of what is measured.
  const fs::path parent = IsTmpfs(fs::temp_directory_path()) ? fs::path("/var/tmp") : fs::temp_directory_path();
  BenchFolder dir(parent);
  const fs::path source = dir / "source";
  const fs::path target = dir / "target";
  const fs::path out = dir / "out";
  {
    // A new version: scattered rewrites, a 20 MB block moved to the end, 1 MB added.
    const std::string old = RandomBytes(kSize, 1);
    std::string changed = old;
    std::mt19937 random(2);
    for (int i = 0; i < 300; ++i) {
      const std::size_t at = random() % (changed.size() - 64);
      for (int k = 0; k < 48; ++k) changed[at + k] = static_cast<char>(random());
    }
    const std::string moved = changed.substr(40u << 20, 20u << 20);
    changed.erase(40u << 20, 20u << 20);
    changed += moved + RandomBytes(1u << 20, 3);
    Write(source, old);
    Write(target, changed);
  }
  const std::uint64_t targetSize = fs::file_size(target);
  const std::string s = source.string();
  const std::string t = target.string();
  const std::string sourceSize = std::to_string(fs::file_size(source));

  keldiff::keldiffobj diffs;
  diffs.SetLibraryFolder((Wide(RSYNC_LIBRARY_FOLDER) + L"/").c_str());

  // xdiff: the tool's own delta (-0, no secondary compression) decoded by both.
  const fs::path toolXdiff = dir / "tool.xdiff";
  if (!Run({"xdelta3", "-e", "-0", "-S", "none", "-f", "-B67108864", "-W16777216", "-s", s, t, toolXdiff.string()})) {
    throw std::runtime_error("xdelta3 -e failed");
  }
  const fs::path signature = dir / "tool.sig";
  const fs::path toolRdiff = dir / "tool.rdiff";
  if (!Run({"rdiff", "signature", "-b", "2048", "-S", "8", s, signature.string()}) ||
      !Run({"rdiff", "delta", signature.string(), t, toolRdiff.string()})) {
    throw std::runtime_error("rdiff failed");
  }
  SyncFileSystem(dir.path());

  // Each run: its inputs in the page cache, the output folder empty and
  // nothing dirty left by the run before.
  auto preparing = [&](std::vector<fs::path> inputs) {
    return [&, inputs] {
      Clearing(out)();
      fs::create_directory(out);
      for (const fs::path& input : inputs) Warm(input);
    };
  };
  const fs::path decoded = out / "target";
  const std::string toolOut = (out / "tool-out").string();
  auto moveInPlace = [&] { return Run({"mv", toolOut, decoded.string()}); };

  PrintLoad("before");
  PrintHeader("100 MB pair, " + std::to_string(kRounds) + " rounds in turn" + (IsTmpfs(parent) ? " (tmpfs)" : ""));

  // Each contender's output checked once, outside the timed turns.
  auto ourDecode = [&](const fs::path& diff) {
    return diffs.DecodeQuiet(Wide(source).c_str(), Wide(decoded).c_str(), Wide(diff).c_str()) == 0;
  };
  auto toolXDecodeRun = [&] {
    return Run({"xdelta3", "-d", "-f", "-B", sourceSize, "-s", s, toolXdiff.string(), toolOut}) && moveInPlace();
  };
  auto toolRDecodeRun = [&] { return Run({"rdiff", "patch", s, toolRdiff.string(), toolOut}) && moveInPlace(); };
  const std::pair<const char*, std::function<bool()>> verified[] = {
      {"xdiff decode", [&] { return ourDecode(toolXdiff); }},
      {"xdelta3 -d", toolXDecodeRun},
      {"rdiff decode", [&] { return ourDecode(toolRdiff); }},
      {"rdiff patch", toolRDecodeRun},
  };
  for (const auto& [what, run] : verified) {
    preparing({})();
    if (!run()) throw std::runtime_error(std::string(what) + " failed");
    Check(decoded, target, what);
  }

  Series ourXDecode("xdiff decode (ours)");
  Series toolXDecode("xdelta3 -d -B<source size> + mv");
  const double xdecode = Alternate(kRounds, ourXDecode, toolXDecode, preparing({source, toolXdiff}),
                                   [&] { return ourDecode(toolXdiff); }, toolXDecodeRun);
  // The tool starts a process for every file and pays for its start and its
  // first touches of memory each time; the launcher decodes file after file
  // in one process. So ours is also timed as a process of its own (this
  // program started again, its libraries loaded), against the tool's
  // fastest setting.
  Series ourXDecodeProcess("xdiff decode (ours, a process each)");
  Series toolXDecodeSmall("xdelta3 -d -B16M + mv");
  const double xdecodeSmall = Alternate(
      kRounds, ourXDecodeProcess, toolXDecodeSmall, preparing({source, toolXdiff}),
      [&] { return PeakKiB({kPeakOfOurs, s, decoded.string(), toolXdiff.string()}) > 0; },
      [&] {
        return Run({"xdelta3", "-d", "-f", "-B", kSmallWindow, "-s", s, toolXdiff.string(), toolOut}) && moveInPlace();
      });
  Series writeLoop("write loop, 1 MiB pieces");
  Repeat(kRounds, writeLoop, preparing({}), [&] { return WriteLoop(decoded, targetSize); });

  preparing({source, toolXdiff})();
  const std::uint64_t ourPeak = PeakKiB({kPeakOfOurs, s, decoded.string(), toolXdiff.string()});
  preparing({source, toolXdiff})();
  const std::uint64_t toolPeak =
      PeakKiB({kPeakOfTool, "xdelta3", "-d", "-f", "-B", sourceSize, "-s", s, toolXdiff.string(), toolOut});
  preparing({source, toolXdiff})();
  const std::uint64_t toolSmallPeak =
      PeakKiB({kPeakOfTool, "xdelta3", "-d", "-f", "-B", kSmallWindow, "-s", s, toolXdiff.string(), toolOut});
  const std::uint64_t toolIdle = PeakKiB({kPeakOfTool, "xdelta3", "-V"});

  Series ourXEncode("xdiff encode (ours)");
  Series toolXEncode("xdelta3 -e -0 -B64M -W16M");
  const double xencode = Alternate(
      kRounds, ourXEncode, toolXEncode, preparing({source, target}),
      [&] {
        return diffs.Encode(Wide(source).c_str(), Wide(target).c_str(), Wide(out / "ours").c_str(), 1, 1, 0, 50) == 0;
      },
      [&] {
        return Run({"xdelta3", "-e", "-0", "-S", "none", "-f", "-B67108864", "-W16777216", "-s", s, t,
                    (out / "tool.xdiff").string()});
      });

  // rdiff: the tool's delta decoded by both; encodes with the same block
  // and strong-sum lengths.
  Series ourRDecode("rdiff decode (ours)");
  Series toolRDecode("rdiff patch + mv");
  const double rdecode = Alternate(kRounds, ourRDecode, toolRDecode, preparing({source, toolRdiff}),
                                   [&] { return ourDecode(toolRdiff); }, toolRDecodeRun);
  Series ourREncode("rdiff encode (ours)");
  Series toolREncode("rdiff signature + delta");
  const double rencode = Alternate(
      kRounds, ourREncode, toolREncode, preparing({source, target}),
      [&] {
        return diffs.Encode(Wide(source).c_str(), Wide(target).c_str(), Wide(out / "ours").c_str(), 0, 1, 0, 50) == 0;
      },
      [&] {
        const std::string toolSignature = (out / "tool.sig").string();
        return Run({"rdiff", "signature", "-b", "2048", "-S", "8", s, toolSignature}) &&
               Run({"rdiff", "delta", toolSignature, t, (out / "tool.rdiff").string()});
      });

  PrintSeries(ourXDecode, targetSize);
  PrintSeries(toolXDecode, targetSize);
  PrintSeries(ourXDecodeProcess, targetSize);
  PrintSeries(toolXDecodeSmall, targetSize);
  PrintSeries(writeLoop, targetSize);
  PrintSeries(ourXEncode, targetSize);
  PrintSeries(toolXEncode, targetSize);
  PrintSeries(ourRDecode, targetSize);
  PrintSeries(toolRDecode, targetSize);
  PrintSeries(ourREncode, targetSize);
  PrintSeries(toolREncode, targetSize);
  std::printf("xdiff decode at %.0f%% of the write loop's speed (medians)\n",
              100 * Median(writeLoop.seconds) / Median(ourXDecode.seconds));
  std::printf("xdiff decode peak resident memory: ours %.1f MB, xdelta3 -d -B<source size> %.1f MB, "
              "-B16M %.1f MB (xdelta3 -V %.1f MB)\n",
              static_cast<double>(ourPeak) / 1024, static_cast<double>(toolPeak) / 1024,
              static_cast<double>(toolSmallPeak) / 1024, static_cast<double>(toolIdle) / 1024);
  std::printf("xdiff decode: %.2f in process against -B<source size>, %.2f as a process against -B16M; "
              "the line takes the lower\n",
              xdecode, xdecodeSmall);
  PrintLoad("after");
  PrintRatio("xdiff-decode-vs-xdelta3", std::min(xdecode, xdecodeSmall), "1.5");
  PrintRatio("xdiff-encode-vs-xdelta3", xencode, "1.0");
  PrintRatio("rdiff-decode-vs-rdiff", rdecode, "1.0");
  PrintRatio("rdiff-encode-vs-rdiff", rencode, "1.0");
  return 0;
} catch (const std::exception& failure) {
  std::fprintf(stderr, "%s\n", failure.what());
  return 1;
}
