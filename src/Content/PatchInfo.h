#pragma once
// One answer of the update service in memory: which parts are at their
// latest version, the versions the update goes from and to, and the patch
// archives to fetch, each made of volume files with their download sources.
// Archives and volumes are shared between the update's steps.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "Base/Text/String.h"

namespace zm {

class PatchInfo {
 public:
  struct ArchiveVolumeFile {
    enum VOLUME_FILE_STATE : std::int32_t {
      VFS_COMPLETE = 0,     // nothing left to fetch
      VFS_GET_TORRENT = 1,  // by BitTorrent; its .torrent file still to fetch
      VFS_TORRENT = 2,      // by BitTorrent; the .torrent file is in place
      VFS_HTTP = 3,         // over HTTP
    };
    static constexpr std::uint32_t kUnnumbered = 0xFFFFFFFFu;

    std::uint32_t entryIndex = kUnnumbered;
    String fileName;
    String patchId;
    std::uint64_t size = 0;
    std::uint64_t bytesOnDisk = 0;
    std::set<String> webSeeds;
    VOLUME_FILE_STATE state = VFS_COMPLETE;
    bool downloaded = false;
    bool preload = false;
    bool privatePeerToPeer = false;
    std::vector<std::pair<String, String>> httpSources;  // URL, CDN
    std::vector<String> torrentUrls;

    void SetHttpSources(std::vector<std::pair<String, String>> sources) { httpSources = std::move(sources); }
    void SetTorrentUrls(std::vector<String> urls) { torrentUrls = std::move(urls); }
    std::optional<String> GetHttpUrl(std::size_t id) const;
    std::optional<String> GetHttpCdn(std::size_t id) const;
    std::optional<String> GetTorrentUrl(std::size_t id) const;
  };
  using VolumePtr = std::shared_ptr<ArchiveVolumeFile>;
  using Volumes = std::vector<VolumePtr>;

  class PatchArchive {
   public:
    explicit PatchArchive(const String& id) : id_(id) {}

    const String& GetName() const { return id_; }
    Volumes& GetVolumes() { return volumes_; }
    const Volumes& GetVolumes() const { return volumes_; }
    // Keeps the volumes ordered by entry index, unnumbered ones last.
    void AddVolume(const VolumePtr& volume);
    std::uint64_t GetTotalSize() const;
    bool IsDownloaded() const;
    bool IsPreload() const;
    bool IsPrivatePeerToPeer() const;
    void SetVolumesState(ArchiveVolumeFile::VOLUME_FILE_STATE state);
    void SetVolumesDownloaded(bool downloaded);
    Volumes GetVolumesIf(const std::function<bool(const VolumePtr&)>& predicate) const;
    Volumes GetVolumesInState(ArchiveVolumeFile::VOLUME_FILE_STATE state) const;
    // <update folder>/<file name> for each volume.
    std::vector<String> GetVolumePaths() const;
    // The first volume's name without its volume number: patch.zmpkg.001 -> patch.zmpkg.
    String GetBaseName() const;
    // <part's work folder><base name>/
    String GetWorkFolder(const String& part) const;
    // <work folder>.unpack
    String GetUnpackDir(const String& part) const;
    String GetDescription() const;

   private:
    String id_;
    Volumes volumes_;
  };
  using ArchivePtr = std::shared_ptr<PatchArchive>;

  String& GetTarget() { return target; }
  std::list<ArchivePtr>& GetArchives() { return archives; }
  const std::list<ArchivePtr>& GetArchives() const { return archives; }

  // Files the volume under the archive of its patchid, made at the end when new.
  void AddVolumeFile(const VolumePtr& volume);
  void ClearArchives() { archives.clear(); }
  bool HasArchivesToDownload() const;
  bool IsPartLatest(const String& part) const;
  // Every part of the selected chain (in migration mode the system part) is latest.
  bool AreAllPartsLatest() const;
  // Nothing but a preload: all parts latest and archives offered.
  bool IsPreload() const;
  // Empties all but reference_repository.
  void Clear();
  // Every volume's file name is a plain file name, so nothing built from
  // them leaves the update folders. Patch ids are identifiers of any text
  // and never become paths.
  bool HasSafeNames() const;

  static bool IsEqual(const PatchInfo& a, const PatchInfo& b);
  static bool IsDifferent(const PatchInfo& a, const PatchInfo& b) { return !IsEqual(a, b); }
  static bool IsSameVolumeFile(const VolumePtr& a, const VolumePtr& b);
  static bool IsArchiveOfVolume(const ArchivePtr& archive, const VolumePtr& volume);
  static bool VolumeIndexLess(const VolumePtr& a, const VolumePtr& b);
  static bool IsVolumeInState(const std::shared_ptr<const ArchiveVolumeFile>& volume,
                              ArchiveVolumeFile::VOLUME_FILE_STATE state);
  static bool IsSameArchive(const ArchivePtr& a, const ArchivePtr& b);

  // The web-seed URLs of one source: the URL itself, or with threads above
  // 1 one URL per thread carrying "_idx=<n>" as a query parameter.
  static std::vector<String> MakeWebSeedUrls(const String& url, int threads);

  std::map<std::int32_t, VolumePtr> torrentVolumes;
  std::map<std::int32_t, ArchivePtr> unpackPackages;
  String version_from;
  String version_to;
  String dynamic_content;
  String target;
  String reference_repository;
  std::map<String, bool> latestFlags;
  std::list<ArchivePtr> archives;
};

}  // namespace zm
