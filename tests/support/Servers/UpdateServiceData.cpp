/*
 * Fills a folder with patch and whole-version archives, one torrent per volume, or takes the
 * folder as it stands, and answers lookups over the resulting list. The constructor first tries
 * the stamp: its first line must equal the text of the current options, and the volumes and
 * torrents it lists must exist. Otherwise a build stages each archive in a work folder, packs it,
 * moves the volumes into place and writes the stamp after everything else. Both ways fill the same
 * in-memory list, which the lookups search.
 */
#include "support/Servers/UpdateServiceData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support/Game/ArchiveBuilder.h"
#include "support/Servers/TorrentSwarm.h"

namespace zm::testing {
namespace {

namespace fs = std::filesystem;

// Raise when the layout or the way archives are made changes, so that old
// folders are built again.
constexpr int kLayoutVersion = 1;
// The source window the client's xdelta3 engine decodes "xdiff" with.
constexpr const char* kSourceWindow = "67108864";

// A name with one dot, neither end empty: the form a diff's target takes.
bool IsDiffTarget(const std::string& path) {
  // Only the last path component counts, so dots in folder names do not matter. "bin/engine.dll"
  // passes; "sorvo", ".dll", "engine." and "a.b.dll" fail and are packed whole.
  const std::string name = fs::path(path).filename().string();
  const auto dot = name.find('.');
  return dot != std::string::npos && dot > 0 && dot + 1 < name.size() && name.find('.', dot + 1) == std::string::npos;
}

// Zero-padded upper case, so 0x1A gives "0000001A".
std::string Hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", value);
  return text;
}

// Archives keep modification times: fixed ones make the same archive again.
void FixTimes(const fs::path& root) {
  // Some fixed day (2020-01-01), set as seconds since 1970: the file clock
  // of the standard library counts from another epoch.
  const struct timespec when[2] = {{1577836800, 0}, {1577836800, 0}};
  // The walk covers what lies below root, not root itself. Writing a file also touches its
  // folder's time, so this must run after the last file is added. Links get the time themselves,
  // not their targets.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (::utimensat(AT_FDCWD, entry.path().c_str(), when, AT_SYMLINK_NOFOLLOW) != 0) {
      throw std::runtime_error("utimensat failed: " + entry.path().string());
    }
  }
}

std::string ServiceFile(const std::vector<std::string>& gone) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<patch_service_info>\r\n<files_to_delete>\r\n";
  // Taken by copy, because the slashes are turned in place.
  for (std::string path : gone) {
    // Written as the service's own tools write them.
    std::replace(path.begin(), path.end(), '/', '\\');
    xml += "<file>" + path + "</file>\r\n";
  }
  return xml + "</files_to_delete>\r\n</patch_service_info>\r\n";
}

}  // namespace

// Members are initialised in the order the header declares them. game_ reads options_ and
// repository_ reads folder_, the members and not the parameters, which have been moved from by
// then; reordering the declarations would break this.
UpdateServiceData::UpdateServiceData(fs::path folder, UpdateServiceOptions options)
    : folder_(std::move(folder)),
      options_(std::move(options)),
      game_(options_.game),
      repository_(folder_ / "integrity") {
  if (!pvt_LoadStamp()) pvt_Build();
}

// A from of 0 marks a whole-version archive, so it is refused here and cannot pass for a patch.
// The pointer leads into archives_, which no method changes after construction.
const ServedArchive* UpdateServiceData::FindPatch(const std::string& part, int from) const {
  for (const ServedArchive& archive : archives_)
    if (archive.part == part && archive.from == from && from != 0) return &archive;
  return nullptr;
}

const ServedArchive* UpdateServiceData::FindFullInstall(const std::string& part, int version) const {
  for (const ServedArchive& archive : archives_)
    if (archive.part == part && archive.from == 0 && archive.to == version) return &archive;
  return nullptr;
}

// The checksum is carried from block to block, so splitting does not alter it; blocks of 1 MiB
// keep each count within zlib's uInt. Empty input gives 1, the starting value.
std::uint32_t UpdateServiceData::Adler32(const std::string& bytes) {
  uLong adler = ::adler32(0L, Z_NULL, 0);
  constexpr std::size_t kBlock = 1u << 20;
  for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
    const std::size_t count = std::min(kBlock, bytes.size() - at);
    adler = ::adler32(adler, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(count));
  }
  return static_cast<std::uint32_t>(adler);
}

// Must stay a single line, since the stamp is compared by its first line. An option that changes
// the data has to appear here, or a folder built with another value would be reused.
std::string UpdateServiceData::pvt_StampText() const {
  std::ostringstream text;
  text << "layout " << kLayoutVersion << " size " << options_.game.size << " versions " << options_.game.versions
       << " seed " << options_.game.seed << " volumes '" << options_.volumeSize << "' padded "
       << options_.paddedVolumeNumbers << " level " << options_.level << " full " << options_.fullInstalls
       << " integrity " << options_.integrityRepository;
  // The launcher is told apart by path, size and write time without reading it; touching the file
  // is enough to cause a new build.
  if (!options_.launcherFile.empty()) {
    text << " launcher '" << options_.launcherFile.string() << "' " << fs::file_size(options_.launcherFile) << " "
         << fs::last_write_time(options_.launcherFile).time_since_epoch().count();
  }
  for (const UpdateServiceOptions::PatchFile& file : options_.patchFiles) {
    text << " extra " << file.part << " '" << file.name << "' " << Hex8(Adler32(file.bytes));
  }
  return text.str();
}

// Each later line is one archive, such as "client_1_2 client 1 2 client_1_2.zmpkg.001", split at
// whitespace, so names must not contain any. A bad line or an absent file rejects the whole
// folder.
bool UpdateServiceData::pvt_LoadStamp() {
  std::ifstream stamp(folder_ / "service.stamp");
  std::string line;
  if (!std::getline(stamp, line) || line != pvt_StampText()) return false;
  std::vector<ServedArchive> archives;
  while (std::getline(stamp, line)) {
    std::istringstream fields(line);
    ServedArchive archive;
    if (!(fields >> archive.name >> archive.part >> archive.from >> archive.to)) return false;
    for (std::string volume; fields >> volume;) {
      if (!fs::is_regular_file(VolumePath(volume)) || !fs::is_regular_file(TorrentPath(volume))) return false;
      archive.volumes.push_back(volume);
    }
    if (archive.volumes.empty()) return false;
    archives.push_back(std::move(archive));
  }
  archives_ = std::move(archives);
  // A stamp with no archive lines does not count as a build. archives_ is already set when this
  // returns false, which is why pvt_Build clears it.
  return !archives_.empty() && (!options_.integrityRepository || repository_.IsBuilt(game_));
}

void UpdateServiceData::pvt_Build() {
  for (const char* sub : {"files", "torrents", "work"}) {
    fs::remove_all(folder_ / sub);
    fs::create_directories(folder_ / sub);
  }
  // The old stamp goes before the first archive is made, so an interrupted build leaves no record
  // that could match.
  fs::remove(folder_ / "service.stamp");
  fs::remove_all(folder_ / "integrity");
  archives_.clear();
  for (const std::string& part : DemoGame::Parts()) {
    // With three versions a part gets patches 1 to 2 and 2 to 3, then whole archives for 1, 2 and
    // 3.
    for (int version = 1; version < options_.game.versions; ++version)
      archives_.push_back(pvt_BuildArchive(part, version, version + 1));
    if (options_.fullInstalls) {
      for (int version = 1; version <= options_.game.versions; ++version)
        archives_.push_back(pvt_BuildArchive(part, 0, version));
    }
  }
  if (!options_.launcherFile.empty()) archives_.push_back(pvt_BuildLauncherArchive());
  fs::remove_all(folder_ / "work");
  if (options_.integrityRepository) repository_.Build(game_);

  // Written last: a build cut short is built again.
  std::ofstream stamp(folder_ / "service.stamp", std::ios::trunc);
  stamp << pvt_StampText() << "\n";
  for (const ServedArchive& archive : archives_) {
    // The field order must match the one pvt_LoadStamp reads.
    stamp << archive.name << " " << archive.part << " " << archive.from << " " << archive.to;
    for (const std::string& volume : archive.volumes) stamp << " " << volume;
    stamp << "\n";
  }
}

ServedArchive UpdateServiceData::pvt_BuildArchive(const std::string& part, int from, int to) {
  ServedArchive archive;
  archive.part = part;
  archive.from = from;
  archive.to = to;
  archive.name = from == 0 ? part + "_full_" + std::to_string(to)
                           : part + "_" + std::to_string(from) + "_" + std::to_string(to);

  const fs::path work = folder_ / "work" / archive.name;
  ArchiveBuilder builder(work);
  const std::vector<std::string> newFiles = game_.Files(part, to);
  // For a whole-version archive the old list is empty, so the loop below packs every file whole
  // and nothing counts as gone.
  const std::vector<std::string> oldFiles = from == 0 ? std::vector<std::string>() : game_.Files(part, from);
  const std::set<std::string> old(oldFiles.begin(), oldFiles.end());
  for (const std::string& file : newFiles) {
    // ChangedIn is asked about the target version alone, which is enough because a patch spans one
    // version step.
    if (old.count(file) && !game_.ChangedIn(file, to)) continue;
    std::string bytes = game_.Bytes(file, to);
    if (!old.count(file) || !IsDiffTarget(file)) {
      builder.AddFile(file, bytes);
      if (game_.IsProgram(file)) MarkProgram(builder.source() / file);
      continue;
    }
    const fs::path oldFile = work / "old";
    const fs::path newFile = work / "new";
    WriteFileBytes(oldFile, game_.Bytes(file, from));
    WriteFileBytes(newFile, bytes);
    // The checksum is that of the new content and must be taken before bytes is cleared; xdelta3
    // reads the new file from disk.
    const fs::path diff = builder.source() / (file + "." + Hex8(Adler32(bytes)) + ".xdiff");
    fs::create_directories(diff.parent_path());
    bytes.clear();
    // No secondary compression: the client's engine reads plain VCDIFF.
    // The fastest level: the deeper searches cost much on repetitive data.
    if (RunQuietly({"xdelta3", "-e", "-1", "-f", "-S", "none", "-B", kSourceWindow, "-s", oldFile.string(),
                    newFile.string(), diff.string()},
                   work) != 0)
      throw std::runtime_error("xdelta3 failed on " + file);
    fs::remove(oldFile);
    fs::remove(newFile);
  }
  std::vector<std::string> gone;
  const std::set<std::string> kept(newFiles.begin(), newFiles.end());
  for (const std::string& file : oldFiles)
    if (!kept.count(file)) gone.push_back(file);
  // The service file is added only when something is gone.
  if (!gone.empty()) builder.AddFile("_service/service.xml", ServiceFile(gone));
  if (from == 1 && to == 2) {
    for (const UpdateServiceOptions::PatchFile& file : options_.patchFiles) {
      if (file.part == part) builder.AddFile(file.name, file.bytes);
    }
  }
  pvt_Pack(archive, builder);
  fs::remove_all(work);
  return archive;
}

// Starting at version 1 is what lets FindLauncherPatch find this archive. It holds a single file
// and is named "launcher_1_2".
ServedArchive UpdateServiceData::pvt_BuildLauncherArchive() {
  ServedArchive archive;
  archive.part = kLauncherPart;
  archive.from = 1;
  archive.to = kLauncherLatest;
  archive.name = archive.part + "_1_" + std::to_string(kLauncherLatest);
  const fs::path work = folder_ / "work" / archive.name;
  ArchiveBuilder builder(work);
  builder.AddFile(options_.launcherFile.filename().string() + ".update", ReadFileBytes(options_.launcherFile));
  pvt_Pack(archive, builder);
  fs::remove_all(work);
  return archive;
}

void UpdateServiceData::pvt_Pack(ServedArchive& archive, ArchiveBuilder& builder) {
  FixTimes(builder.source());
  ArchiveOptions options;
  options.level = options_.level;
  options.volumeSize = options_.volumeSize;
  const std::vector<fs::path> made = builder.Build(archive.name, options);
  for (std::size_t i = 0; i < made.size(); ++i) {
    std::string volume = made[i].filename().string();
    // Padded names are made from the position, so made must be in volume order: the twelfth volume
    // of client_1_2 becomes "client_1_2.zmpkg.012". Otherwise the builder's own file name stays.
    if (!options_.volumeSize.empty() && options_.paddedVolumeNumbers) {
      char number[32];
      std::snprintf(number, sizeof(number), "%03zu", i + 1);
      volume = archive.name + ".zmpkg." + number;
    }
    // The move comes first, because the piece size and the torrent are both taken from the file at
    // its final path.
    fs::rename(made[i], VolumePath(volume));
    TorrentFileOptions torrent;
    torrent.pieceSize = PieceSizeFor(fs::file_size(VolumePath(volume)));
    MakeTorrentFile(VolumePath(volume).string(), TorrentPath(volume).string(), torrent);
    archive.volumes.push_back(volume);
  }
}

}  // namespace zm::testing
