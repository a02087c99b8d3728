/*
 * Checks how PatchInfo groups volume files into archives by patch id and what it then reports
 * about download state, paths, preloading, equality and the names it accepts. An archive holds the
 * same volume records that were added, so a change made through one pointer is seen by later
 * questions to the archive. Paths lie under the fixture's folder, and the question whether parts
 * are up to date also depends on the migration setting. The web seed test at the end works on
 * plain strings and needs no fixture.
 */
#include "Content/PatchInfo.h"

#include <gtest/gtest.h>

#include "support/GlobalConfig.h"

namespace zm {
namespace {

using Volume = PatchInfo::ArchiveVolumeFile;

// Sets only the fields that grouping and naming need; the state and the flags keep their defaults.
// The default size of 10 makes three volumes add up to 30.
PatchInfo::VolumePtr MakeVolume(const wchar_t* patchId, std::uint32_t index, const wchar_t* name,
                                std::uint64_t size = 10) {
  auto volume = std::make_shared<Volume>();
  volume->patchId = patchId;
  volume->entryIndex = index;
  volume->fileName = name;
  volume->size = size;
  return volume;
}

class PatchInfoTest : public testing::GlobalConfigTest {};

TEST_F(PatchInfoTest, VolumesGroupIntoArchivesInIndexOrder) {
  PatchInfo info;
  // Volumes of a arrive as 2, 1 and unnumbered, with one of b in between. Archive a must still
  // list them as 1, 2, unnumbered.
  info.AddVolumeFile(MakeVolume(L"a", 2, L"a.zmpkg.002"));
  info.AddVolumeFile(MakeVolume(L"b", 0, L"b.zmpkg"));
  info.AddVolumeFile(MakeVolume(L"a", 1, L"a.zmpkg.001"));
  info.AddVolumeFile(MakeVolume(L"a", Volume::kUnnumbered, L"a.zmpkg.009"));
  ASSERT_EQ(info.GetArchives().size(), 2u);
  const auto& a = info.GetArchives().front();
  EXPECT_EQ(a->GetName(), L"a");
  ASSERT_EQ(a->GetVolumes().size(), 3u);
  EXPECT_EQ(a->GetVolumes()[0]->entryIndex, 1u);
  EXPECT_EQ(a->GetVolumes()[1]->entryIndex, 2u);
  EXPECT_EQ(a->GetVolumes()[2]->entryIndex, Volume::kUnnumbered);
  EXPECT_EQ(a->GetTotalSize(), 30u);
  EXPECT_EQ(a->GetBaseName(), L"a.zmpkg");
  EXPECT_EQ(info.GetArchives().back()->GetBaseName(), L"b.zmpkg");
  // A volume lies in Updates under its own name, while the working folders use the base name, so
  // the volumes of one archive share them. The work folder ends with a slash and the unpack folder
  // does not.
  EXPECT_EQ(a->GetVolumePaths().front(), String(folder_.path().c_str()) + L"/Updates/a.zmpkg.001");
  EXPECT_EQ(a->GetWorkFolder(L"client"), String(folder_.path().c_str()) + L"/UpdatesData/client/a.zmpkg/");
  EXPECT_EQ(a->GetUnpackDir(L"client"), String(folder_.path().c_str()) + L"/UpdatesData/client/a.zmpkg/.unpack");
  // The dots are literal.
  EXPECT_EQ(PatchInfo::PatchArchive(L"x").GetBaseName(), L"");
  // If the dots matched other characters, X and Y would fit the pattern and Y12 would be cut off.
  PatchInfo::PatchArchive odd(L"odd");
  odd.AddVolume(MakeVolume(L"odd", 0, L"patchXzmpkgY12"));
  EXPECT_EQ(odd.GetBaseName(), L"patchXzmpkgY12");
}

// Every ".zmpkg.<digits>" loses its number, wherever it stands; nothing else
// changes.
TEST_F(PatchInfoTest, TheBaseNameDropsEveryVolumeNumber) {
  const struct {
    const wchar_t* name;
    const wchar_t* base;
  } cases[] = {
      {L"a.zmpkg.1.zmpkg.2", L"a.zmpkg.zmpkg"}, {L"a.zmpkg.", L"a.zmpkg."},
      {L"a.zmpkg.12x", L"a.zmpkgx"},            {L"a.zmpkg.zmpkg.5", L"a.zmpkg.zmpkg"},
      {L".zmpkg.7", L".zmpkg"},                 {L"a.zmpkg.\u0663", L"a.zmpkg.\u0663"},
      {L"a.ZMPKG.1", L"a.ZMPKG.1"},             {L"a.zmpkg.007.part", L"a.zmpkg.part"},
  };
  for (const auto& c : cases) {
    PatchInfo::PatchArchive archive(L"p");
    archive.AddVolume(MakeVolume(L"p", 0, c.name));
    EXPECT_EQ(archive.GetBaseName(), c.base) << c.name;
  }
}

TEST_F(PatchInfoTest, StatesAndBookkeeping) {
  PatchInfo info;
  info.AddVolumeFile(MakeVolume(L"a", 0, L"a.zmpkg.001"));
  info.AddVolumeFile(MakeVolume(L"a", 1, L"a.zmpkg.002"));
  auto& archive = *info.GetArchives().front();
  EXPECT_TRUE(info.HasArchivesToDownload());
  archive.SetVolumesState(Volume::VFS_HTTP);
  // One volume leaves the HTTP group, so the query below must return the other one alone.
  archive.GetVolumes()[0]->state = Volume::VFS_TORRENT;
  const auto http = archive.GetVolumesInState(Volume::VFS_HTTP);
  ASSERT_EQ(http.size(), 1u);
  http.front()->downloaded = true;  // the very record the archive holds
  // One of two volumes is done, which is not enough: an archive counts as downloaded only when
  // each of its volumes is.
  EXPECT_FALSE(archive.IsDownloaded());
  archive.SetVolumesDownloaded(true);
  EXPECT_TRUE(archive.IsDownloaded());
  EXPECT_FALSE(info.HasArchivesToDownload());
  EXPECT_FALSE(archive.IsPreload());
  // Preloading works the other way round: a single marked volume is enough to mark the archive.
  archive.GetVolumes()[1]->preload = true;
  EXPECT_TRUE(archive.IsPreload());

  Volume volume;
  volume.SetHttpSources({{L"http://a", L"cdn1"}});
  volume.SetTorrentUrls({L"http://t"});
  EXPECT_EQ(volume.GetHttpUrl(0), std::optional<String>(L"http://a"));
  // There is one source, so index 1 lies past the end and gives no value instead of failing.
  EXPECT_EQ(volume.GetHttpCdn(1), std::nullopt);
  EXPECT_EQ(volume.GetTorrentUrl(0), std::optional<String>(L"http://t"));
  EXPECT_EQ(volume.GetTorrentUrl(1), std::nullopt);
}

TEST_F(PatchInfoTest, PreloadsAndLatestParts) {
  // f0 consists of launcher, content and client, the same three names that are flagged below.
  SelectChain(L"f0");
  PatchInfo info;
  info.latestFlags = {{L"launcher", true}, {L"client", true}, {L"content", true}};
  EXPECT_TRUE(info.AreAllPartsLatest());
  EXPECT_FALSE(info.IsPreload());  // no archives
  info.AddVolumeFile(MakeVolume(L"p", 0, L"p.zmpkg"));
  // A preload needs both conditions: the parts are up to date and there is still an archive.
  EXPECT_TRUE(info.IsPreload());
  info.latestFlags[L"client"] = false;
  EXPECT_FALSE(info.AreAllPartsLatest());
  Config()->settings.SetMigrationModeEnabled(true);
  // client is still out of date, but launcher, the system part, is current, so the answer turns to
  // true.
  EXPECT_TRUE(info.AreAllPartsLatest());  // only the system part counts

  info.reference_repository = L"repo";
  info.target = L"full";
  info.Clear();
  EXPECT_TRUE(info.GetArchives().empty());
  EXPECT_TRUE(info.latestFlags.empty());
  EXPECT_EQ(info.target, L"");
  // Clear() empties the archives, the flags and the target but keeps the reference repository.
  EXPECT_EQ(info.reference_repository, L"repo");
}

TEST_F(PatchInfoTest, Equality) {
  auto make = [](const wchar_t* patchId) {
    PatchInfo info;
    info.version_from = L"1";
    info.version_to = L"2";
    info.AddVolumeFile(MakeVolume(patchId, 0, L"a.zmpkg.001", 5));
    return info;
  };
  PatchInfo a = make(L"id");
  PatchInfo b = make(L"id");
  // The target and the dynamic content take no part in the comparison, so a and b stay equal. The
  // patch id and version_to do, as the two checks of IsDifferent show.
  b.target = L"other";
  b.dynamic_content = L"x";
  EXPECT_TRUE(PatchInfo::IsEqual(a, b));
  EXPECT_TRUE(PatchInfo::IsDifferent(a, make(L"other id")));
  b.version_to = L"3";
  EXPECT_TRUE(PatchInfo::IsDifferent(a, b));
}

TEST_F(PatchInfoTest, FileNamesFromTheAnswerMustStayPlainWhilePatchIdsAreAnyText) {
  PatchInfo info;
  info.AddVolumeFile(MakeVolume(L"a", 0, L"a.zmpkg"));
  EXPECT_TRUE(info.HasSafeNames());
  // A file name is joined to the Updates folder, so one that holds a separator or names the parent
  // could lead out of it. Backslashes and a drive prefix are refused as well, although POSIX
  // treats them as ordinary characters.
  for (const wchar_t* name : {L"..\\..\\x", L"/etc/x", L"sub/a.zmpkg", L"C:x", L".."}) {
    PatchInfo bad;
    bad.AddVolumeFile(MakeVolume(L"a", 0, name));
    EXPECT_FALSE(bad.HasSafeNames()) << name;
    // An id only groups volumes: it is never joined to a path.
    PatchInfo anyId;
    anyId.AddVolumeFile(MakeVolume(name, 0, L"a.zmpkg"));
    EXPECT_TRUE(anyId.HasSafeNames()) << name;
  }
  PatchInfo emptyId;
  emptyId.AddVolumeFile(MakeVolume(L"", 0, L"a.zmpkg"));
  EXPECT_TRUE(emptyId.HasSafeNames());
}

TEST(WebSeedsTest, OneUrlPerThread) {
  // Numbering starts at 1. The parameter is attached with a question mark, or with an ampersand
  // when the address already has a query.
  EXPECT_EQ(PatchInfo::MakeWebSeedUrls(L"http://s/f", 3),
            (std::vector<String>{L"http://s/f?_idx=1", L"http://s/f?_idx=2", L"http://s/f?_idx=3"}));
  EXPECT_EQ(PatchInfo::MakeWebSeedUrls(L"http://s/f?k=v", 2),
            (std::vector<String>{L"http://s/f?k=v&_idx=1", L"http://s/f?k=v&_idx=2"}));
  // One thread or fewer, including a negative count, gives the address once and without the _idx
  // parameter.
  for (int threads : {1, 0, -1}) EXPECT_EQ(PatchInfo::MakeWebSeedUrls(L"http://s/f", threads), std::vector<String>{L"http://s/f"});
}

}  // namespace
}  // namespace zm
