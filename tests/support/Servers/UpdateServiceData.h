#pragma once
// What the test update service hands out, made once on disk: for every part
// of the demo game a patch archive from each version to the next, and (when
// asked for) an archive of every version's whole files for an installation
// without a version. The archives are real 7z archives (volumes when a
// volume size is given) made by the 7z tool; a changed file travels as an
// xdelta3 diff made by the xdelta3 tool, named
// "<name>.<ext>.<Adler-32 of the new file, 8 hex digits>.xdiff" in the
// file's own folder; a new file, or a changed one without exactly one dot in
// its name, travels whole; files that are gone are listed in
// "_service/service.xml". Each volume has a .torrent file beside the data
// (no web seeds inside: the service's answers name them).
//
// Layout of the folder: files/<volume>, torrents/<volume>.torrent, when
// asked for the integrity repository in integrity/ (IntegrityRepository.h),
// and a stamp that lets a later build with the same options take the folder
// as it is (the demo program builds a GiB game only once).

#include <filesystem>
#include <string>
#include <vector>

#include "support/Game/DemoGame.h"
#include "support/Servers/IntegrityRepository.h"

namespace zm::testing {

class ArchiveBuilder;

struct UpdateServiceOptions {
  DemoGameOptions game;
  // The 7z volume size (-v), e.g. "32k"; empty: one file per archive.
  std::string volumeSize;
  // Volume numbers as 7z writes them, "x.zmpkg.001", or plain, "x.zmpkg.1".
  bool paddedVolumeNumbers = true;
  // The 7z compression level (-mx).
  std::string level = "5";
  // Archives of every version's whole files.
  bool fullInstalls = true;
  // A launcher part beside the game's: from version 1 to 2 its archive
  // brings this file as "<its name>.update", the pending copy a launcher
  // swaps in when it restarts. Empty: no launcher part.
  std::filesystem::path launcherFile;
  // The integrity repository of every part at every version.
  bool integrityRepository = false;
  // Files a part's patch from version 1 to 2 brings besides the game's
  // (an updater plug-in and its signature), at the patch's top.
  struct PatchFile {
    std::string part;
    std::string name;
    std::string bytes;
  };
  std::vector<PatchFile> patchFiles;
};

struct ServedArchive {
  std::string part;
  // 0: the whole files of version `to`.
  int from = 0;
  int to = 0;
  // The archive's name and patchid: "client_1_2", "client_full_2".
  std::string name;
  // Volume file names in order, as the answer lists them.
  std::vector<std::string> volumes;
};

class UpdateServiceData {
 public:
  // Builds into folder, or takes what a build with the same options left
  // there. Throws std::runtime_error when a tool fails.
  explicit UpdateServiceData(std::filesystem::path folder, UpdateServiceOptions options = {});

  const DemoGame& Game() const { return game_; }
  const UpdateServiceOptions& Options() const { return options_; }
  const std::filesystem::path& Folder() const { return folder_; }
  const std::vector<ServedArchive>& Archives() const { return archives_; }

  // The patch of the part from that version to the next; null when none.
  const ServedArchive* FindPatch(const std::string& part, int from) const;
  // The whole files of the part at that version; null when none.
  const ServedArchive* FindFullInstall(const std::string& part, int version) const;
  // The launcher part's archive; null when the data has none.
  const ServedArchive* FindLauncherPatch() const { return FindPatch(kLauncherPart, 1); }
  // The integrity repository; null unless the options ask for one.
  const IntegrityRepository* Repository() const {
    return options_.integrityRepository ? &repository_ : nullptr;
  }

  // The launcher's part and the version its archive brings.
  static constexpr const char* kLauncherPart = "launcher";
  static constexpr int kLauncherLatest = 2;

  std::filesystem::path VolumePath(const std::string& volume) const { return folder_ / "files" / volume; }
  std::filesystem::path TorrentPath(const std::string& volume) const {
    return folder_ / "torrents" / (volume + ".torrent");
  }

  // The Adler-32 of the bytes, as zlib computes it.
  static std::uint32_t Adler32(const std::string& bytes);

 private:
  std::string pvt_StampText() const;
  bool pvt_LoadStamp();
  void pvt_Build();
  ServedArchive pvt_BuildArchive(const std::string& part, int from, int to);
  ServedArchive pvt_BuildLauncherArchive();
  // Packs what the builder holds into the archive's volumes and torrents.
  void pvt_Pack(ServedArchive& archive, ArchiveBuilder& builder);

  std::filesystem::path folder_;
  UpdateServiceOptions options_;
  DemoGame game_;
  std::vector<ServedArchive> archives_;
  IntegrityRepository repository_;
};

}  // namespace zm::testing
