#pragma once
// The standard tools' road through a patch of the test update service:
// curl fetches the volumes, as many `7z x` as our extraction workers unpack
// them on the same shares, xdelta3 -d decodes the diffs (one at a time or
// several at once) and mv puts the files in place, as the update renames
// them. Also what every contender of the whole-update benchmark starts from
// and is checked against: the game at version 1 restored without writing,
// and version 2 compared file by file.

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ArchiveSplit.h"
#include "support/BenchSupport.h"
#include "Engines/Archive/ExtractionSettings.h"
#include "support/Servers/UpdateService.h"

namespace zm::bench {

inline bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline double SecondsOf(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// What the tools' road spends: seconds per stage, and per tool the largest
// peak resident size (KiB) one of its processes reached. The peaks come
// from a separate pass under GNU time: a child of this process inherits its
// peak, a grandchild of a small one does not.
struct ToolSteps {
  std::map<std::string, double> seconds;
  std::map<std::string, double> toolSeconds;
  std::map<std::string, long> peakKib;
  // Where the peaks go; empty for a timed pass.
  fs::path peakFolder;
  int peakFiles = 0;
};

// The command as it runs, and where its peak goes (empty when untimed).
inline std::vector<std::string> Measured(ToolSteps& steps, const std::vector<std::string>& command,
                                         fs::path& peakFile) {
  if (steps.peakFolder.empty()) return command;
  peakFile = steps.peakFolder / ("peak" + std::to_string(steps.peakFiles++));
  std::vector<std::string> wrapped = {"time", "-f", "%M", "-o", peakFile.string()};
  wrapped.insert(wrapped.end(), command.begin(), command.end());
  return wrapped;
}

inline void NotePeak(ToolSteps& steps, const std::string& tool, const fs::path& peakFile) {
  if (peakFile.empty()) return;
  long kib = 0;
  if (std::FILE* file = std::fopen(peakFile.c_str(), "r")) {
    if (std::fscanf(file, "%ld", &kib) != 1) kib = 0;
    std::fclose(file);
  }
  steps.peakKib[tool] = std::max(steps.peakKib[tool], kib);
}

// Runs the commands, at most width at a time, as xargs -P does; true when
// every one exited with 0.
inline bool RunAtMost(const std::vector<std::vector<std::string>>& commands, std::size_t width) {
  std::vector<pid_t> running;
  bool ok = true;
  std::size_t next = 0;
  while (next < commands.size() || !running.empty()) {
    while (next < commands.size() && running.size() < std::max<std::size_t>(width, 1)) {
      const pid_t pid = Spawn(commands[next++]);
      if (pid < 0) ok = false;
      else running.push_back(pid);
    }
    if (running.empty()) continue;
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    const auto found = std::find(running.begin(), running.end(), ended);
    if (found == running.end()) continue;
    running.erase(found);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

// Runs the commands as one step, at most width at a time; throws when one
// fails.
inline void StepAtMost(ToolSteps& steps, const std::string& step, const std::string& tool,
                       const std::vector<std::vector<std::string>>& commands, std::size_t width) {
  if (commands.empty()) return;
  std::vector<fs::path> peakFiles(commands.size());
  std::vector<std::vector<std::string>> running;
  for (std::size_t i = 0; i < commands.size(); ++i) running.push_back(Measured(steps, commands[i], peakFiles[i]));
  const auto start = std::chrono::steady_clock::now();
  if (!RunAtMost(running, width)) throw std::runtime_error("failed: " + commands.front().front());
  const double seconds = SecondsOf(std::chrono::steady_clock::now() - start);
  steps.seconds[step] += seconds;
  steps.toolSeconds[tool] += seconds;
  for (const fs::path& peakFile : peakFiles) NotePeak(steps, tool, peakFile);
}

// All of the commands at once.
inline void StepTogether(ToolSteps& steps, const std::string& step, const std::string& tool,
                         const std::vector<std::vector<std::string>>& commands) {
  StepAtMost(steps, step, tool, commands, commands.size());
}

// xdelta3 -d, with its default source window (64 MiB) or one as large as
// the source.
inline std::vector<std::string> XdeltaDecode(const fs::path& source, const fs::path& diff, const fs::path& out,
                                             bool wholeSourceWindow) {
  std::vector<std::string> command = {"xdelta3", "-d", "-f"};
  if (wholeSourceWindow) {
    const std::uintmax_t size = std::max<std::uintmax_t>(fs::file_size(source), 1u << 20);
    command.insert(command.end(), {"-B", std::to_string(size)});
  }
  command.insert(command.end(), {"-s", source.string(), diff.string(), out.string()});
  return command;
}

// Which xdelta3 window the tools' road takes: the faster of the two on the
// largest diff of the patch, decoded in turn three times each. Prints both.
inline bool XdeltaWindowChoice(const zm::testing::UpdateServiceData& data, const zm::testing::ServedArchive& archive,
                               const fs::path& game, const fs::path& folder) {
  const fs::path unpacked = folder / "unpacked";
  if (!Run({"7z", "x", "-y", "-bd", "-o" + unpacked.string(), data.VolumePath(archive.volumes.front()).string()}))
    throw std::runtime_error("7z x failed on " + archive.name);
  fs::path largest;
  for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
    if (entry.is_regular_file() && EndsWith(entry.path().string(), ".xdiff") &&
        (largest.empty() || entry.file_size() > fs::file_size(largest)))
      largest = entry.path();
  }
  if (largest.empty()) return false;
  const fs::path relative = fs::relative(largest, unpacked);
  const std::string stem = relative.filename().string().substr(0, relative.filename().string().size() - 6);
  const fs::path target = relative.parent_path() / stem.substr(0, stem.rfind('.'));
  Series whole("xdelta3 -d -B <source size>");
  Series standard("xdelta3 -d (64 MiB window)");
  const fs::path out = folder / "decoded";
  Alternate(
      3, whole, standard, Clearing(out), [&] { return Run(XdeltaDecode(game / target, largest, out, true)); },
      [&] { return Run(XdeltaDecode(game / target, largest, out, false)); });
  const bool wholeIsFaster = Median(whole.seconds) < Median(standard.seconds);
  std::printf("xdelta3's window, decoding %s (%.1f MB from a %.1f MB source):\n", target.c_str(),
              fs::file_size(out) / 1e6, fs::file_size(game / target) / 1e6);
  PrintSeries(whole, fs::file_size(out));
  PrintSeries(standard, fs::file_size(out));
  std::printf("the tools' road decodes with %s\n", wholeIsFaster ? "-B <source size>" : "the default window");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return wholeIsFaster;
}

// The road for one patch: fetch (one curl for all volumes, one after the
// other as ours fetches them), unpack (as many `7z x` as our extraction
// workers, each on one worker's share), decode (xdelta3 with the window
// chosen by XdeltaWindowChoice, at most decoders at once) and move the
// files in place.
inline void ToolRoad(const zm::testing::ServedArchive& archive, const std::vector<fs::path>& shareLists,
                     const zm::testing::UpdateService& service, const fs::path& work, const fs::path& game,
                     bool wholeSourceWindow, std::size_t decoders, ToolSteps& steps) {
  const fs::path downloads = work / "downloads";
  const fs::path unpacked = work / ("unpacked-" + archive.name);
  fs::create_directories(downloads);
  std::vector<std::string> curl = {"curl", "-s", "-f"};
  for (const std::string& volume : archive.volumes) {
    curl.insert(curl.end(), {"-o", (downloads / volume).string(), service.Url("/files/" + volume)});
  }
  StepTogether(steps, "download", "curl", {curl});
  // Made before the processes start: two of them making it at once fail.
  fs::create_directories(unpacked);
  std::vector<std::vector<std::string>> sevenZips;
  for (const fs::path& list : shareLists) {
    sevenZips.push_back({"7z", "x", "-y", "-bd", "-o" + unpacked.string(),
                         (downloads / archive.volumes.front()).string(), "@" + list.string()});
  }
  StepTogether(steps, "unpack", "7z x", sevenZips);

  std::vector<fs::path> diffs;
  std::vector<std::vector<std::string>> decodes;
  for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), unpacked);
    if (*relative.begin() == "_service") continue;
    const std::string name = relative.filename().string();
    if (!EndsWith(name, ".xdiff")) continue;
    // "<name>.<ext>.<checksum>.xdiff" decodes to "<name>.<ext>" in the patch.
    const std::string stem = name.substr(0, name.size() - 6);
    const fs::path target = relative.parent_path() / stem.substr(0, stem.rfind('.'));
    decodes.push_back(XdeltaDecode(game / target, entry.path(), unpacked / target, wholeSourceWindow));
    diffs.push_back(entry.path());
  }
  StepAtMost(steps, "install", "xdelta3 -d", decodes, decoders);
  for (const fs::path& diff : diffs) fs::remove(diff);
  // One mv per folder, every file of the folder at once.
  std::map<fs::path, std::vector<std::string>> byFolder;
  for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
    const fs::path relative = fs::relative(entry.path(), unpacked);
    if (!entry.is_regular_file() || *relative.begin() == "_service") continue;
    byFolder[(game / relative).parent_path()].push_back(entry.path().string());
  }
  for (const auto& [folder, moved] : byFolder) {
    fs::create_directories(folder);
    std::vector<std::string> mv = {"mv", "-f", "-t", folder.string()};
    mv.insert(mv.end(), moved.begin(), moved.end());
    StepTogether(steps, "install", "mv", {mv});
  }
}

// The shares of our extraction workers in the patch, one name list each
// (none for a worker without a share).
inline std::vector<fs::path> ShareLists(const zm::testing::UpdateServiceData& data,
                                        const zm::testing::ServedArchive& archive, const fs::path& folder) {
  std::vector<fs::path> volumes;
  for (const std::string& volume : archive.volumes) volumes.push_back(data.VolumePath(volume));
  const std::vector<ArchiveShare> shares = SplitLikeEngine(volumes, zm::archive::GetExtractionSettings().threadCount);
  std::vector<fs::path> lists;
  for (const ArchiveShare& share : shares) {
    if (share.names.empty()) continue;
    lists.push_back(folder / (archive.name + "-share" + std::to_string(lists.size()) + ".txt"));
    WriteNameList(lists.back(), share.names);
  }
  return lists;
}

// The game at version 1 again, without writing it: hard links to the files
// of a copy that nothing writes to (every road replaces files by renaming).
inline void RestoreGame(const fs::path& pristine, const fs::path& game) {
  std::error_code ignored;
  fs::remove_all(game, ignored);
  fs::copy(pristine, game, fs::copy_options::recursive | fs::copy_options::create_hard_links);
}

struct FileStamp {
  std::uintmax_t size;
  fs::file_time_type time;
  bool operator==(const FileStamp& other) const { return size == other.size && time == other.time; }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

inline std::map<fs::path, FileStamp> FileStamps(const fs::path& folder) {
  std::map<fs::path, FileStamp> stamps;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) stamps[entry.path()] = FileStamp{entry.file_size(), entry.last_write_time()};
  return stamps;
}

// Every file of version 2 (its relative paths, laid out in reference) is
// in the game folder with the same bytes.
inline void CheckVersion2(const fs::path& game, const fs::path& reference, const std::vector<std::string>& files,
                          const std::string& who) {
  for (const std::string& path : files) {
    std::error_code error;
    if (!fs::is_regular_file(game / path, error)) throw std::runtime_error(who + " left " + path + " missing");
    if (!SameFiles(game / path, reference / path)) throw std::runtime_error(who + " left " + path + " with other bytes");
  }
}

}  // namespace zm::bench
