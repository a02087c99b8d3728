// The install action end to end: diffs made by Debian's xdelta3 and rdiff
// tools and a full copy, applied by the real diff library; signed plug-ins
// of every interface version run from a patch.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Engines/Keldiff/DiffTestFiles.h"
#include "Update/Actions/Install/ActionInstall.h"
#include "Update/Actions/Install/InstallFixture.h"
#include "Update/Notices/PageNotices.h"

namespace {

using zm::String;
namespace fs = std::filesystem;

// Runs ActionInstall with the real diff library on diffs made by outside tools, so the file
// formats, the checksum in the name and the engine loading are tested together. xdelta3 and rdiff
// must be installed where the tests run. The base fixture provides the game, patch and
// configuration folders.
class ActionInstallDiffsTest : public zm::testing::InstallTest {
 protected:
  // The program's own diff library, told where the rsync engine lies.
  ActionInstall::DiffLibrary RealLibrary() {
    ActionInstall::DiffLibrary library = ActionInstall::DiffLibrary::Default();
    const auto create = library.create;
    const std::wstring folder = engines_.prefix();
    // Wraps the default factory so that each new diff object knows the engine folder before it is
    // used. Both values are captured by copy: library.create is being replaced by this very
    // lambda, and the local variables are gone when the action calls it.
    library.create = [create, folder] {
      keldiff::keldiffInterface* object = create();
      object->SetLibraryFolder(folder.c_str());
      return object;
    };
    return library;
  }
  std::string Scratch(const std::string& name) const { return (scratch_.path() / name).string(); }

  // A diff of the tool's, named after the target and what it produces.
  std::string ToolDiff(const std::string& folder, const std::string& target, const std::string& before,
                       const std::string& after, const std::string& extension) {
    zm::testing::WriteBytes(Scratch("old"), before);
    zm::testing::WriteBytes(Scratch("new"), after);
    // xdelta3 does not overwrite an existing output unless it is forced to, so the result of an
    // earlier call has to go first.
    fs::remove(Scratch("out"));
    if (extension == "xdiff") {
      // The old file is passed as the source with -s, and -S none turns off secondary compression
      // of the output.
      EXPECT_EQ(zm::testing::RunTool({"xdelta3", "-e", "-0", "-S", "none", "-s", Scratch("old"), Scratch("new"),
                                      Scratch("out")}),
                0);
    } else {
      // rdiff works in two steps: the signature describes the old file, and the delta is computed
      // from that signature and the new file, without the old file itself.
      EXPECT_EQ(zm::testing::RunTool({"rdiff", "signature", Scratch("old"), Scratch("sig")}), 0);
      EXPECT_EQ(zm::testing::RunTool({"rdiff", "delta", Scratch("sig"), Scratch("new"), Scratch("out")}), 0);
    }
    // The checksum in the name is that of the file the diff produces, not of the diff itself. The
    // installer compares it with the decoded output before it replaces anything.
    const std::string name = target + "." + zm::testing::AdlerHex(after) + "." + extension;
    Write(Patch() / folder / name, zm::testing::ReadBytes(Scratch("out")));
    return name;
  }

  zm::testing::TempFolder scratch_;
  zm::testing::EngineFolder engines_;
};

TEST_F(ActionInstallDiffsTest, DiffsOfTheStandardToolsAndAFullCopyPatchTheGameFolder) {
  const std::string game = zm::testing::RandomBytes(3u << 20, 7);
  const std::string gameNew = zm::testing::EditedCopy(game, 100, 200000, 8);
  const std::string level = zm::testing::RandomBytes(1u << 20, 9);
  const std::string levelNew = zm::testing::EditedCopy(level, 50, 4096, 10);
  const std::string other = zm::testing::RandomBytes(1u << 16, 11);
  Write(Game("bin/game.bin"), game);
  Write(Game("data/level.pak"), level);
  Write(Game("config.ini"), "old settings");
  Write(Game("bin/other.bin"), other);
  Write(Game("obsolete.dat"), "old");

  ToolDiff("bin", "game.bin", game, gameNew, "xdiff");
  ToolDiff("data", "level.pak", level, levelNew, "rdiff");
  // A .kelfc file holds the complete new content in place of a difference, so the bytes written
  // and the bytes behind the checksum are the same.
  Write(Patch() / ("config.ini." + zm::testing::AdlerHex("new settings") + ".kelfc"), "new settings");
  // A real diff whose name promises another output: never installed.
  const std::string wrong = ToolDiff("bin", "other.bin", other, other + "tail", "xdiff");
  fs::rename(Patch() / "bin" / wrong, Patch() / "bin" / "other.bin.00000001.xdiff");
  Write(Patch() / "readme.txt", "whole file");
  ServiceFile("patch1", {"obsolete.dat"});

  ActionInstall action(L"client", RealLibrary());
  action.AddPatch(PatchFolder());
  ASSERT_TRUE(RunToEnd(action));
  EXPECT_FALSE(action.IsFailed());
  // A plain truth check keeps a failure from printing megabytes of binary data.
  EXPECT_TRUE(GameBytes("bin/game.bin") == gameNew);
  EXPECT_TRUE(GameBytes("data/level.pak") == levelNew);
  EXPECT_EQ(GameBytes("config.ini"), "new settings");
  EXPECT_EQ(GameBytes("readme.txt"), "whole file");
  EXPECT_TRUE(GameBytes("bin/other.bin") == other);
  EXPECT_FALSE(fs::exists(Game("obsolete.dat")));
  // The mark comes from the refused diff of other.bin. A checksum mismatch does not fail the
  // installation; it leaves the old file in place and marks the part for an integrity check.
  EXPECT_TRUE(IntegrityMarked());
  EXPECT_TRUE(fs::is_empty(folder_ / "UpdatesData" / "temp"));
  EXPECT_DOUBLE_EQ(action.GetProgress(), 1.0);
  EXPECT_EQ(statistics_.Count("finished 1"), 1);
  const std::vector<std::wstring> page = page_.Take();
  EXPECT_TRUE(Has(page, Button(PROGRESS_BUTTON_CANCEL)));
  EXPECT_FALSE(HasPrefix(page, L"box "));
}

TEST_F(ActionInstallDiffsTest, SignedPluginsOfEveryVersionRunInOrderFromAPatch) {
  const std::vector<std::pair<std::string, std::string>> plugins = {
      {"zm_1_client_patch.so", "v1"}, {"zm_3_client_patch.so", "v3"}, {"zm_4_client_patch.so", "v4"},
      {"zm_5_client_patch.so", "v5"}, {"zm_6_client_patch.so", "v6"},
  };
  fs::create_directories(Patch());
  for (const auto& [name, variant] : plugins) {
    zm::testing::WritePlugin(Patch() / name, variant, variant, &keys_);
    Script(variant, "finish_after=2");
  }
  Script("v4", "finish_after=2\nflags=0x200");
  // The effect of this line is checked at three places: the journal must show the call as "set 1:2
  // 1", the call must succeed, and autoUpdate must end up as 2 in the configuration.
  Script("v5", "finish_after=2\nset=1:2");
  Write(Patch() / "new.txt", "new");
  // The value that the v5 plug-in is expected to read back, seen in the journal as "get 0 client".
  Config()->GetContent().SetCurrentPart(L"client");

  ActionInstall action(L"client", RealLibrary());
  action.AddPatch(PatchFolder());
  ASSERT_TRUE(RunToEnd(action));
  EXPECT_FALSE(action.IsFailed());
  EXPECT_TRUE(action.IsLauncherRestartRequired());
  EXPECT_EQ(GameBytes("new.txt"), "new");

  // One after another, in name order, each created, polled and released.
  std::vector<std::string> order;
  // A journal line starts with the plug-in's variant and a space. Collecting the first word of the
  // release lines gives the order in which the plug-ins ended, and a plug-in released twice or not
  // at all would break the comparison.
  for (const std::string& line : Journal()) {
    if (line.find(" release") != std::string::npos) order.push_back(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"v1", "v3", "v4", "v5", "v6"}));
  for (const auto& [name, variant] : plugins) {
    SCOPED_TRACE(variant);
    EXPECT_TRUE(Saw(variant, "start 2"));
    EXPECT_TRUE(Saw(variant, "stop"));
    // Plug-ins run from the game folder, and a finished one is removed together with its
    // signature, so it does not run again at the next update.
    EXPECT_FALSE(fs::exists(Game(name)));
    EXPECT_FALSE(fs::exists(Game(name + ".sig")));
  }
  EXPECT_TRUE(Saw("v3", "types2 default=f0 selected=f0"));
  EXPECT_TRUE(Saw("v5", "get 0 client"));
  EXPECT_TRUE(Saw("v5", "set 1:2 1"));
  EXPECT_EQ(Config()->Fields().autoUpdate, 2u);
  // Their result flags reached the configuration.
  EXPECT_TRUE(IntegrityMarked());
  // Reading the file checks that the mark was saved and not just set in memory. This patch
  // contains no diffs, so a refused diff cannot be the source of the mark.
  EXPECT_NE(zm::testing::ReadBytes(Game("SorvoLauncher.cfg").string()).find("integrity_client"), std::string::npos);
  EXPECT_DOUBLE_EQ(action.GetProgress(), 1.0);
}

TEST_F(ActionInstallDiffsTest, AnUnsignedOrTamperedPluginNeverRuns) {
  for (const bool tampered : {false, true}) {
    SCOPED_TRACE(tampered ? "tampered" : "unsigned");
    Reset();
    // The key is set after Reset, so both rounds have a publisher key to check against and the
    // refusal comes from the plug-in's signature.
    Config()->settings.SetUpdaterPublisherKey(String(keys_.PublicKeyHex().c_str()).c_str());
    fs::remove_all(Patch());
    // An empty journal is the proof that no plug-in code ran, so lines of an earlier round must
    // not remain.
    fs::remove(scripts_.path() / "journal");
    page_.Take();
    fs::create_directories(Patch());
    zm::testing::WritePlugin(Patch() / "zm_x_client_patch.so", "v5", "x", tampered ? &keys_ : nullptr);
    // The bytes are added after signing, so the signature file is present but no longer matches.
    // The stream is a temporary object and closes at the end of this statement, which puts the
    // bytes on disk before the installation starts.
    if (tampered) std::ofstream(Patch() / "zm_x_client_patch.so", std::ios::app) << "injected";

    ActionInstall action(L"client", RealLibrary());
    action.AddPatch(PatchFolder());
    ASSERT_TRUE(RunToEnd(action));
    EXPECT_TRUE(action.IsFailed());
    EXPECT_TRUE(Journal().empty());
    // The plug-in is copied like other files and refused when it is about to be loaded, so it
    // remains in the game folder.
    EXPECT_TRUE(fs::exists(Game("zm_x_client_patch.so")));
    EXPECT_TRUE(log_.Has(L"post-update process. plug-in refused: file=\"" + GamePath("zm_x_client_patch.so")));
    EXPECT_TRUE(log_.Has(L"post-update process(id = 0). what: load updater error"));
    const std::vector<std::wstring> page = page_.Take();
    EXPECT_TRUE(HasPrefix(page, L"box "));
    // A plug-in left behind would be found again in the next round. Removing a signature that does
    // not exist, as in the unsigned round, is no error.
    fs::remove(Game("zm_x_client_patch.so"));
    fs::remove(Game("zm_x_client_patch.so.sig"));
  }
}

}  // namespace
