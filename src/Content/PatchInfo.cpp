/*
 * Groups the volume files of an update into archives and answers questions about them: what is
 * left to download, where files and work folders lie, and whether two updates are the same.
 * Volumes enter through AddVolumeFile, which picks the archive by patch id and lets it keep its
 * volumes sorted by entry index. Base names and comparisons rely on that order. Volumes are held
 * by shared pointers, so a state set through an archive is seen by each holder of the same volume.
 */
#include "Content/PatchInfo.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "Content/Config/LauncherInfo.h"
#include "Base/Files/RelativePath.h"
#include "Base/Log/VolumeDescription.h"
#include "Content/Config/ContentQueries.h"
#include "Content/PatchFolder.h"

namespace zm {

using Volume = PatchInfo::ArchiveVolumeFile;

namespace {

// Every ".zmpkg.<digits>" becomes ".zmpkg"; the dots are literal.
std::wstring WithoutVolumeNumbers(std::wstring_view name) {
  constexpr std::wstring_view kMarker = L".zmpkg.";
  std::wstring out;
  std::size_t kept = 0;  // name up to here is in out
  std::size_t from = 0;
  for (std::size_t found; (found = name.find(kMarker, from)) != std::wstring_view::npos;) {
    std::size_t end = found + kMarker.size();
    while (end < name.size() && name[end] >= L'0' && name[end] <= L'9') ++end;
    // Without a number the marker stays; a next one may start at its last dot.
    from = found + 1;
    // In "a.zmpkg.zmpkg.1" the first marker, at 1, has no digits, so the search resumes at 2 and
    // finds the second one at 7, which shares the first one's last dot.
    if (end == found + kMarker.size()) continue;
    // For "a.zmpkg.001" the marker is found at 1 and end stops at 11, so "a" and ".zmpkg" are
    // appended and nothing is left over.
    out.append(name.substr(kept, found - kept)).append(L".zmpkg");
    kept = from = end;
  }
  return out.append(name.substr(kept));
}

// Returns a copy of the item, or none when the id is past the end, so callers can try ids upwards
// from 0 until none comes back.
template <typename T>
std::optional<T> At(const std::vector<T>& items, std::size_t id) {
  return id < items.size() ? std::optional<T>(items[id]) : std::nullopt;
}

}  // namespace

// The URL and the CDN of one source share an id. With 2 sources, ids 0 and 1 give a value and 2
// gives none.
std::optional<String> Volume::GetHttpUrl(std::size_t id) const {
  return id < httpSources.size() ? std::optional<String>(httpSources[id].first) : std::nullopt;
}

std::optional<String> Volume::GetHttpCdn(std::size_t id) const {
  return id < httpSources.size() ? std::optional<String>(httpSources[id].second) : std::nullopt;
}

std::optional<String> Volume::GetTorrentUrl(std::size_t id) const { return At(torrentUrls, id); }

void PatchInfo::PatchArchive::AddVolume(const VolumePtr& volume) {
  volumes_.push_back(volume);
  // Sorting after each insertion keeps the order valid at any time: indexes added as 2, 0, 1 end
  // up as 0, 1, 2. Being stable, the sort leaves volumes with equal indexes in the order they were
  // added.
  std::stable_sort(volumes_.begin(), volumes_.end(), VolumeIndexLess);
}

std::uint64_t PatchInfo::PatchArchive::GetTotalSize() const {
  std::uint64_t total = 0;
  for (const VolumePtr& volume : volumes_) total += volume->size;
  return total;
}

// The empty check is needed because all_of is true for an empty range; an archive without volumes
// counts as still to be downloaded.
bool PatchInfo::PatchArchive::IsDownloaded() const {
  return !volumes_.empty() &&
         std::all_of(volumes_.begin(), volumes_.end(), [](const VolumePtr& volume) { return volume->downloaded; });
}

// One preload volume is enough to make the whole archive a preload; an archive without volumes is
// none.
bool PatchInfo::PatchArchive::IsPreload() const {
  return std::any_of(volumes_.begin(), volumes_.end(), [](const VolumePtr& volume) { return volume->preload; });
}

bool PatchInfo::PatchArchive::IsPrivatePeerToPeer() const {
  return std::any_of(volumes_.begin(), volumes_.end(),
                     [](const VolumePtr& volume) { return volume->privatePeerToPeer; });
}

void PatchInfo::PatchArchive::SetVolumesState(Volume::VOLUME_FILE_STATE state) {
  for (const VolumePtr& volume : volumes_) volume->state = state;
}

void PatchInfo::PatchArchive::SetVolumesDownloaded(bool downloaded) {
  for (const VolumePtr& volume : volumes_) volume->downloaded = downloaded;
}

// The result holds the same volume objects, not copies, in entry index order, so changing one
// changes the archive's volume.
PatchInfo::Volumes PatchInfo::PatchArchive::GetVolumesIf(const std::function<bool(const VolumePtr&)>& predicate) const {
  Volumes selected;
  for (const VolumePtr& volume : volumes_) {
    if (predicate(volume)) selected.push_back(volume);
  }
  return selected;
}

PatchInfo::Volumes PatchInfo::PatchArchive::GetVolumesInState(Volume::VOLUME_FILE_STATE state) const {
  return GetVolumesIf([state](const VolumePtr& volume) { return IsVolumeInState(volume, state); });
}

std::vector<String> PatchInfo::PatchArchive::GetVolumePaths() const {
  std::vector<String> paths;
  const String folder = GetPatchFolder();
  for (const VolumePtr& volume : volumes_) paths.push_back(String::Format(L"%s/%s", folder, volume->fileName));
  return paths;
}

// The volume with the lowest entry index gives the name, so the result does not depend on the
// order in which volumes arrived.
String PatchInfo::PatchArchive::GetBaseName() const {
  if (volumes_.empty()) return String();
  return String(WithoutVolumeNumbers(volumes_.front()->fileName));
}

// No separator is put between the first two pieces, so the part's work folder must bring its own.
// A base name "a.zmpkg" adds "a.zmpkg/", and GetUnpackDir then appends ".unpack" to that.
String PatchInfo::PatchArchive::GetWorkFolder(const String& part) const {
  return String::Format(L"%s%s%s", utils::GetPartWorkFolder(part), GetBaseName(), L"/");
}

String PatchInfo::PatchArchive::GetUnpackDir(const String& part) const {
  return String::Format(L"%s%s", GetWorkFolder(part), L".unpack");
}

String PatchInfo::PatchArchive::GetDescription() const { return archive::DescribeVolumes(GetVolumePaths()); }

void PatchInfo::AddVolumeFile(const VolumePtr& volume) {
  auto archive = std::find_if(archives.begin(), archives.end(),
                              [&volume](const ArchivePtr& candidate) { return IsArchiveOfVolume(candidate, volume); });
  // The iterator is replaced by the one insert returns, because growing the vector can invalidate
  // the old one and the next line uses it.
  if (archive == archives.end()) archive = archives.insert(archives.end(), std::make_shared<PatchArchive>(volume->patchId));
  (*archive)->AddVolume(volume);
}

bool PatchInfo::HasArchivesToDownload() const {
  return std::any_of(archives.begin(), archives.end(), [](const ArchivePtr& archive) { return !archive->IsDownloaded(); });
}

// A part without an entry counts as not latest.
bool PatchInfo::IsPartLatest(const String& part) const {
  const auto found = latestFlags.find(part);
  return found != latestFlags.end() && found->second;
}

bool PatchInfo::AreAllPartsLatest() const {
  bool migration = false;
  String systemPart;
  Content::Names parts;
  {
    // The values are copied out in this block so that the configuration object is let go before
    // the flags are checked.
    auto config = utils::LauncherInfoSingle::Instance();
    migration = config->settings.IsMigrationModeEnabled();
    systemPart = config->GetContent().GetSystemPartName();
    parts = config->GetContent().GetPartNames();
  }
  // In migration mode the system part alone decides; otherwise one part that is not latest makes
  // the answer false.
  if (migration) return IsPartLatest(systemPart);
  return std::all_of(parts.begin(), parts.end(), [this](const String& part) { return IsPartLatest(part); });
}

// Archives that remain although the parts are already latest are taken as content fetched ahead of
// time.
bool PatchInfo::IsPreload() const { return AreAllPartsLatest() && !archives.empty(); }

void PatchInfo::Clear() {
  archives.clear();
  torrentVolumes.clear();
  unpackPackages.clear();
  latestFlags.clear();
  version_from.clear();
  version_to.clear();
  dynamic_content.clear();
  target.clear();
}

// A single file name that is not plain gives false; without archives the answer is true.
bool PatchInfo::HasSafeNames() const {
  for (const ArchivePtr& archive : archives) {
    for (const VolumePtr& volume : archive->GetVolumes()) {
      if (!utils::IsPlainFileName(volume->fileName)) return false;
    }
  }
  return true;
}

bool PatchInfo::IsEqual(const PatchInfo& a, const PatchInfo& b) {
  // The sizes must be compared before std::equal, which takes no end for the second range and
  // would read past a shorter one. Archives are compared by position, so the same ones in another
  // order are unequal.
  return a.version_from == b.version_from && a.version_to == b.version_to && a.archives.size() == b.archives.size() &&
         std::equal(a.archives.begin(), a.archives.end(), b.archives.begin(), IsSameArchive);
}

// Compares what identifies a volume and leaves out its state and downloaded flag, so progress in a
// download does not make two updates differ.
bool PatchInfo::IsSameVolumeFile(const VolumePtr& a, const VolumePtr& b) {
  return a->fileName == b->fileName && a->size == b->size && a->entryIndex == b->entryIndex && a->patchId == b->patchId;
}

bool PatchInfo::IsArchiveOfVolume(const ArchivePtr& archive, const VolumePtr& volume) {
  return archive->GetName() == volume->patchId;
}

bool PatchInfo::VolumeIndexLess(const VolumePtr& a, const VolumePtr& b) { return a->entryIndex < b->entryIndex; }

bool PatchInfo::IsVolumeInState(const std::shared_ptr<const Volume>& volume, Volume::VOLUME_FILE_STATE state) {
  return volume->state == state;
}

bool PatchInfo::IsSameArchive(const ArchivePtr& a, const ArchivePtr& b) {
  // As in IsEqual, the volume counts have to match before std::equal walks both lists.
  return a->GetBaseName() == b->GetBaseName() && a->GetTotalSize() == b->GetTotalSize() &&
         a->GetVolumes().size() == b->GetVolumes().size() &&
         std::equal(a->GetVolumes().begin(), a->GetVolumes().end(), b->GetVolumes().begin(), IsSameVolumeFile);
}

// With one thread or fewer the URL is returned unchanged. Otherwise numbering starts at 1: "f"
// with 3 threads gives "f?_idx=1", "f?_idx=2" and "f?_idx=3", while "f?a=1" gets "&_idx=1" and so
// on.
std::vector<String> PatchInfo::MakeWebSeedUrls(const String& url, int threads) {
  if (threads <= 1) return {url};
  // A URL that already has a query gets the index as one more parameter.
  const wchar_t* joiner = url.find(L'?') == String::npos ? L"?" : L"&";
  std::vector<String> urls;
  for (int i = 1; i <= threads; ++i) urls.push_back(String::Format(L"%s%s_idx=%d", url, joiner, i));
  return urls;
}

}  // namespace zm
