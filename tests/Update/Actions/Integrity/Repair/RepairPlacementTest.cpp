// The placement both repairs share, on real files: a verified download
// goes into the game folder and counts as restored; when it cannot go
// there the record stays unrepaired and nothing counts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Update/Actions/Integrity/Repair/RepairPlacement.h"
#include "support/GlobalConfig.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

// Works on real files under folder_, the game folder of the base fixture, so the tests see what
// the file system does with links and blocked paths.
class RepairPlacementTest : public testing::GlobalConfigTest {
 protected:
  fs::path Game(const std::string& path) const { return folder_.path() / path; }
  // Makes the parent folders first, so a case can lay out a deep path in one call. The unnamed
  // stream closes at the end of its statement, so the data is written before the caller goes on.
  static void Write(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

struct PlacementCase {
  const char* what;
  // Lays out the game folder before the placement.
  void (*prepare)(const fs::path& game);
  // What Place must return; with false, the record's state and the counter must also stay as they
  // were.
  bool placed;
};

TEST_F(RepairPlacementTest, ADownloadIsPlacedOnlyWhereItCanGo) {
  const std::vector<PlacementCase> cases{
      {"missing folders are made", [](const fs::path&) {}, true},
      {"an older file of the name is replaced",
       [](const fs::path& game) { Write(game / "res/pak/a.bin", "old"); }, true},
      {"no download in the update folder",
       [](const fs::path& game) { fs::remove(game / "Updates/0000AAAAa.bin"); }, false},
      {"a file where the folder belongs", [](const fs::path& game) { Write(game / "res", "x"); }, false},
      {"a folder where the file belongs",
       [](const fs::path& game) { Write(game / "res/pak/a.bin/inside", "x"); }, false},
      {"a link where the folder belongs",
       [](const fs::path& game) {
         // The link leads to a folder that exists, so writing through it would succeed; the check
         // on outside/a.bin below shows that Place did not follow it.
         fs::create_directories(game / "outside");
         fs::create_directories(game / "res");
         fs::create_directory_symlink(game / "outside", game / "res/pak");
       },
       false},
  };
  for (const PlacementCase& test : cases) {
    SCOPED_TRACE(test.what);
    // The cases share one folder, so a leftover file or link at res would change the next layout.
    // Removing a link leaves its target, hence outside is removed on its own.
    fs::remove_all(Game("res"));
    fs::remove_all(Game("outside"));
    // Written before prepare runs, because one case deletes the download again.
    Write(Game("Updates/0000AAAAa.bin"), "fresh");
    test.prepare(folder_.path());

    IntegrityFileRecord record;
    record.name = L"a.bin";
    record.folder = L"res/pak";
    record.uniqueName = L"0000AAAAa.bin";
    record.size = 5;
    record.state = IntegrityFileRecord::HTTP_SENT;
    // The download "fresh" has 5 bytes, so a success takes the counter from 100 to 105.
    utils::LockedCounter64 restored(100);
    RepairPlacement placement(restored);

    EXPECT_EQ(test.placed, placement.Place(record));
    if (test.placed) {
      EXPECT_EQ("fresh", Read(Game("res/pak/a.bin")));
      EXPECT_FALSE(fs::exists(Game("Updates/0000AAAAa.bin")));
      EXPECT_EQ(IntegrityFileRecord::VALID, record.state);
      EXPECT_EQ(105u, restored.Get());
    } else {
      EXPECT_EQ(IntegrityFileRecord::HTTP_SENT, record.state);
      EXPECT_EQ(100u, restored.Get());
      EXPECT_FALSE(fs::exists(Game("outside/a.bin")));
    }
  }
}

}  // namespace
}  // namespace zm
