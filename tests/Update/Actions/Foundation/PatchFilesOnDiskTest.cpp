/*
 * Checks what the update code concludes from files on disk: which volumes of a patch are complete,
 * whether a download was interrupted, and which part has a stored update.xml. The fixture builds a
 * PatchInfo in memory and puts matching or deliberately wrong files in a temporary update folder.
 * The functions under test then read that folder, and the tests compare the volume fields or
 * return values with what was laid out.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Update/Actions/Foundation/PatchFilesOnDisk.h"
#include "Update/Actions/ServiceQuery/LocalUpdateXml.h"
#include "support/GlobalConfig.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using Volume = PatchInfo::ArchiveVolumeFile;

class PatchFilesOnDiskTest : public testing::GlobalConfigTest {
 protected:
  void SetUp() override {
    GlobalConfigTest::SetUp();
    SelectChain(L"f0");
    fs::create_directories(updates_);
  }

  PatchInfo::VolumePtr AddVolume(PatchInfo& info, const std::string& name, std::uint64_t size,
                                 Volume::VOLUME_FILE_STATE state = Volume::VFS_HTTP) {
    auto volume = std::make_shared<Volume>();
    volume->fileName = String(name.c_str());
    volume->patchId = L"p";
    volume->size = size;
    volume->state = state;
    // The index is the number of volumes already in the first archive, so it has to be read before
    // AddVolumeFile: the first volume gets 0, and with one volume present the next gets 1.
    volume->entryIndex = static_cast<std::uint32_t>(info.GetArchives().empty()
                                                        ? 0
                                                        : info.GetArchives().front()->GetVolumes().size());
    info.AddVolumeFile(volume);
    return volume;
  }
  void Write(const std::string& name, std::size_t bytes) { testing::WriteBytes((updates_ / name).string(), std::string(bytes, 'x')); }

  // The base fixture, which holds folder_, is constructed before this member, so the path is ready
  // to be used here.
  fs::path updates_ = folder_.path() / "Updates";
};

TEST_F(PatchFilesOnDiskTest, ScanCountsWhatLiesCompleteInTheUpdateFolder) {
  PatchInfo info;
  const auto exact = AddVolume(info, "a.zmpkg.001", 10, Volume::VFS_GET_TORRENT);
  const auto shorter = AddVolume(info, "a.zmpkg.002", 10);
  const auto longer = AddVolume(info, "a.zmpkg.003", 10);
  const auto folder = AddVolume(info, "a.zmpkg.004", 10);
  const auto link = AddVolume(info, "a.zmpkg.005", 10);
  const auto missing = AddVolume(info, "a.zmpkg.006", 10);
  // A count set in advance shows that the scan leaves the volume of a missing file alone: the 3
  // must still be there afterwards, not 0.
  missing->bytesOnDisk = 3;
  Write("a.zmpkg.001", 10);
  Write("a.zmpkg.002", 4);
  Write("a.zmpkg.003", 11);
  fs::create_directory(updates_ / "a.zmpkg.004");
  // The target has exactly the volume's 10 bytes, so size alone would make it complete. The
  // expected 0 shows that a symbolic link is refused as such.
  testing::WriteBytes((folder_.path() / "outside").string(), std::string(10, 'y'));
  fs::create_symlink(folder_.path() / "outside", updates_ / "a.zmpkg.005");

  ScanDownloadedPatchFiles(info);
  // Against a volume size of 10, a file of 10 bytes is complete, one of 4 counts as 4 bytes so
  // far, and one of 11 counts as nothing because it cannot be a beginning of the right file.
  // Completion also replaces the torrent state that the first volume started with.
  const struct {
    const PatchInfo::VolumePtr& volume;
    std::uint64_t bytes;
    bool downloaded;
    Volume::VOLUME_FILE_STATE state;
  } expected[] = {
      {exact, 10, true, Volume::VFS_COMPLETE},  {shorter, 4, false, Volume::VFS_HTTP},
      {longer, 0, false, Volume::VFS_HTTP},     {folder, 0, false, Volume::VFS_HTTP},
      {link, 0, false, Volume::VFS_HTTP},       {missing, 3, false, Volume::VFS_HTTP},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(e.volume->bytesOnDisk, e.bytes) << e.volume->fileName.ToUtf8();
    EXPECT_EQ(e.volume->downloaded, e.downloaded) << e.volume->fileName.ToUtf8();
    EXPECT_EQ(e.volume->state, e.state) << e.volume->fileName.ToUtf8();
  }
  EXPECT_EQ(GetUpdateFolderFileSize(L"a.zmpkg.002"), std::optional<std::uint64_t>(4));
  EXPECT_EQ(GetUpdateFolderFileSize(L"a.zmpkg.005"), std::nullopt);
  // The file exists and can be read, but the name leads out of the update folder, so no size is
  // given.
  EXPECT_EQ(GetUpdateFolderFileSize(L"../outside"), std::nullopt);
}

TEST_F(PatchFilesOnDiskTest, InterruptedDownloads) {
  struct Case {
    const char* why;
    Volume::VOLUME_FILE_STATE first, second;
    int partialBytes;  // of the second volume's ".download" file; -1 none, -2 a folder
    bool interrupted;
  } cases[] = {
      {"nothing started", Volume::VFS_HTTP, Volume::VFS_HTTP, -1, false},
      {"all complete", Volume::VFS_COMPLETE, Volume::VFS_COMPLETE, -1, false},
      {"all complete, partial file left", Volume::VFS_COMPLETE, Volume::VFS_COMPLETE, 3, false},
      {"one complete", Volume::VFS_COMPLETE, Volume::VFS_GET_TORRENT, -1, true},
      {"a shorter partial file", Volume::VFS_HTTP, Volume::VFS_HTTP, 3, true},
      {"a partial file of full size", Volume::VFS_HTTP, Volume::VFS_HTTP, 10, false},
      {"a partial folder", Volume::VFS_HTTP, Volume::VFS_HTTP, -2, false},
  };
  for (const Case& c : cases) {
    // The partial file of the previous row would otherwise decide this one, as each row uses the
    // same names.
    fs::remove_all(updates_);
    fs::create_directories(updates_);
    PatchInfo info;
    AddVolume(info, "b.zmpkg.001", 10, c.first);
    AddVolume(info, "b.zmpkg.002", 10, c.second);
    if (c.partialBytes >= 0) Write("b.zmpkg.002.download", static_cast<std::size_t>(c.partialBytes));
    if (c.partialBytes == -2) fs::create_directory(updates_ / "b.zmpkg.002.download");
    EXPECT_EQ(IsInterruptedDownload(info), c.interrupted) << c.why;
  }
  // A patch without volumes has nothing to resume.
  EXPECT_FALSE(IsInterruptedDownload(PatchInfo()));
}

TEST_F(PatchFilesOnDiskTest, LocalCopiesOfTheAnswer) {
  const fs::path work = folder_.path() / "UpdatesData";
  EXPECT_EQ(GetLocalUpdateXmlPath(L"client"), String((work / "client" / "update.xml").c_str()));
  EXPECT_FALSE(FindPartWithLocalUpdateXml());

  fs::create_directories(work / "client");
  fs::create_directories(work / "launcher");
  testing::WriteBytes((work / "launcher" / "update.xml").string(), "\xEF\xBB\xBF");  // a mark and nothing else
  EXPECT_FALSE(HasLocalUpdateXml(L"launcher"));
  testing::WriteBytes((work / "client" / "update.xml").string(), "\xEF\xBB\xBF<patch/>");
  EXPECT_TRUE(HasLocalUpdateXml(L"client"));
  EXPECT_EQ(ReadLocalUpdateXml(L"client"), L"<patch/>");
  // The launcher's file exists at this point but holds just the byte order mark, so it does not
  // count and the search goes on to the client.
  EXPECT_EQ(FindPartWithLocalUpdateXml(), std::optional<String>(L"client"));

  testing::WriteBytes((work / "launcher" / "update.xml").string(), "<patch/>");
  EXPECT_EQ(FindPartWithLocalUpdateXml(), std::optional<String>(L"launcher"));  // chain order
}

}  // namespace
}  // namespace zm
