/*
 * Checks which paths a torrent may write to. One half resolves the target path into a save folder
 * and a file name, the other goes through the file names listed in a torrent. Both work on a real
 * temporary game folder, with symbolic links that lead out of it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Engines/Torrent/TorrentTarget.h"
#include "support/GlobalConfig.h"

namespace zm::ptp {
namespace {

class TorrentTargetTest : public testing::GlobalConfigTest {
 protected:
  String Game(const std::string& relative) const { return String((folder_.path() / relative).c_str()); }
};

// A good path is split into its folder, which must already exist, and its file name; the file
// itself need not exist. A file directly in the game folder is accepted too.
TEST_F(TorrentTargetTest, TheTargetFolderMustExistInTheGameFolder) {
  std::filesystem::create_directories(folder_.path() / "update");
  testing::TempFolder elsewhere;
  // By its text this path lies in the game folder; only following the link shows that it leads
  // elsewhere.
  std::filesystem::create_symlink(elsewhere.path(), folder_.path() / "escape");

  TorrentTarget target;
  ASSERT_TRUE(ResolveTorrentTarget(Game("update/vol.7z.001.download"), target));
  EXPECT_EQ((folder_.path() / "update").string(), target.saveFolder);
  EXPECT_EQ("vol.7z.001.download", target.fileName);
  EXPECT_TRUE(ResolveTorrentTarget(Game("x.download"), target));

  const String refused[] = {
      L"",                                                   // no folder: never the current one
      L"vol.7z.001.download",                                // relative
      Game("missing/vol.7z.001.download"),                   // folder missing
      Game("update/.."),                                     // not a file name
      Game("update/"),                                       // no name
      Game("escape/vol.7z.001.download"),                    // a link out of the game folder
      String((elsewhere.path() / "vol.7z.001").c_str()),    // another folder
  };
  for (const String& path : refused) {
    // Cleared for each row, so that the log line found below belongs to this path and not to an
    // earlier one.
    log_.Clear();
    EXPECT_FALSE(ResolveTorrentTarget(path, target)) << path.ToUtf8();
    EXPECT_TRUE(log_.Has(L"refused")) << path.ToUtf8();
  }
}

TEST_F(TorrentTargetTest, FileNamesStayBeneathTheFolderWithoutLinks) {
  const std::string root = folder_.path().string();
  std::filesystem::create_directories(folder_.path() / "pack" / "data");
  testing::TempFolder elsewhere;
  std::filesystem::create_symlink(elsewhere.path(), folder_.path() / "pack" / "linked");
  // Nothing creates the file this link points to, so a check that follows links would find nothing
  // there. The name must still be refused, as writing to it would create the file outside the
  // folder.
  std::filesystem::create_symlink(elsewhere.path() / "file", folder_.path() / "pack" / "data" / "b.bin");

  // Folders and files that do not exist yet, such as pack/new, are accepted, since the torrent
  // will create them.
  EXPECT_TRUE(AreTorrentFilesSafe(root, {"pack/data/a.bin", "pack/new/c.bin", "single.bin"}));
  const std::string refused[] = {"../x.bin", "pack/../../x.bin", "/etc/x", "pack/a:b.bin", "pack/linked/x.bin",
                                 "pack/data/b.bin", std::string("pack/\x01.bin")};
  // The good name comes first in each list, so the check has to go on to the second; one bad name
  // refuses the whole list.
  for (const std::string& path : refused) EXPECT_FALSE(AreTorrentFilesSafe(root, {"ok.bin", path})) << path;
}

}  // namespace
}  // namespace zm::ptp
