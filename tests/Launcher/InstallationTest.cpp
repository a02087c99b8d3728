// The installation `cmake --install --strip` lays out from this build folder,
// as the README installs: one folder with the stripped programs and what they
// load from beside themselves, the desktop entries under share/applications
// with their icons under share/icons, and nothing that leads back into the
// build folder, so the installed launcher runs on its own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Launcher/Firewall/NoHostFirewall.h"
#include "Launcher/Page/LauncherViews.h"
#include "Launcher/System/LauncherDesktopId.h"
#include "Tray/Views/TrayViews.h"
#include "support/Processes/ChildProcess.h"
#include "support/Processes/LauncherProcess.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using zm::testing::ChildOptions;
using zm::testing::ChildProcess;
using zm::testing::ChildStream;
using zm::testing::TempFolder;

const char* const kPrograms[] = {"SorvoLauncher", "VelmoraGameUpdater", "velmora-message-box"};
// What the programs load by name from their own folder.
const char* const kLoadedBeside[] = {kLauncherViewsModule, kTrayViewsModule, "libkeldiff.so", "librsync.so", "7z.so"};
struct DesktopEntry {
  std::string file;
  const char* program;
  const char* icon;
};
const DesktopEntry kDesktopEntries[] = {
    {std::string(kLauncherDesktopId) + ".desktop", "SorvoLauncher", "sorvo-launcher"},
    {"velmora-game-updater.desktop", "VelmoraGameUpdater", "velmora-game-updater"}};
// The sizes of the pictures in the icons the windows show.
const int kIconSizes[] = {16, 24, 32, 48, 64};

struct ToolRun {
  bool started = false;
  int code = -1;
  std::string output;
};

// A tool run to its end, its two streams kept in one file of scratch.
ToolRun RunTool(std::vector<std::string> args, const TempFolder& scratch) {
  const fs::path printed = scratch / "tool.out";
  fs::remove(printed);
  ChildOptions options;
  options.output = ChildStream::File(printed.string());
  options.error = ChildStream::File(printed.string());
  options.searchPath = true;
  ChildProcess tool(std::move(args), options);
  ToolRun run;
  run.started = tool.Started();
  tool.Wait();
  run.code = tool.ExitCode().value_or(-1);
  run.output = zm::testing::ReadBytes(printed.string());
  return run;
}

bool IsElf(const fs::path& file) {
  char magic[4] = {};
  std::ifstream(file, std::ios::binary).read(magic, sizeof(magic));
  return std::string(magic, sizeof(magic)) == "\x7f" "ELF";
}

class InstallationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempFolder();
    scratch_ = new TempFolder();
    install_ = new ToolRun(RunTool({CMAKE_PROGRAM, "--install", BUILD_FOLDER, "--strip", "--prefix", prefix_->path().string()},
                                   *scratch_));
  }
  static void TearDownTestSuite() {
    delete install_;
    delete scratch_;
    delete prefix_;
  }
  void SetUp() override { ASSERT_EQ(install_->code, 0) << install_->output; }

  static fs::path Installed(const std::string& name) { return prefix_->path() / name; }

  static TempFolder* prefix_;
  static TempFolder* scratch_;
  static ToolRun* install_;
};

TempFolder* InstallationTest::prefix_ = nullptr;
TempFolder* InstallationTest::scratch_ = nullptr;
ToolRun* InstallationTest::install_ = nullptr;

TEST_F(InstallationTest, TheFolderHoldsTheProgramsAndWhatTheyLoadBesideThemselves) {
  for (const char* program : kPrograms) {
    EXPECT_TRUE(fs::is_regular_file(Installed(program))) << program;
    EXPECT_EQ(::access(Installed(program).c_str(), X_OK), 0) << program;
  }
  for (const char* file : kLoadedBeside) EXPECT_TRUE(fs::is_regular_file(Installed(file))) << file;
  // The 7-Zip library stays the system's.
  ASSERT_TRUE(fs::is_symlink(Installed("7z.so")));
  EXPECT_EQ(fs::read_symlink(Installed("7z.so")), fs::path(SEVENZIP_LIBRARY));
  for (const DesktopEntry& entry : kDesktopEntries) {
    EXPECT_TRUE(fs::is_regular_file(Installed("share/applications/" + entry.file))) << entry.file;
  }
}

TEST_F(InstallationTest, TheDesktopEntriesAreValidAndStartTheInstalledPrograms) {
  for (const DesktopEntry& entry : kDesktopEntries) {
    const fs::path file = Installed("share/applications/" + entry.file);
    const ToolRun check = RunTool({"desktop-file-validate", file.string()}, *scratch_);
    if (!check.started) GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup.sh installs it)";
    EXPECT_EQ(check.code, 0) << file << "\n" << check.output;
    const std::string text = zm::testing::ReadBytes(file.string());
    const std::string exec = "\nExec=\"" + Installed(entry.program).string() + "\"\n";
    EXPECT_NE(text.find(exec), std::string::npos) << file;
    // The icon: the largest of its pictures, by the path it was installed to.
    const std::string icon = "\nIcon=" + Installed("share/icons/hicolor/64x64/apps/").string() + entry.icon + ".png\n";
    EXPECT_NE(text.find(icon), std::string::npos) << file << "\n" << text;
  }
}

TEST_F(InstallationTest, EachEntrysIconIsInstalledInEverySizeItsWindowsShow) {
  const std::string pngMagic = "\x89PNG\r\n\x1a\n";
  for (const DesktopEntry& entry : kDesktopEntries) {
    for (int size : kIconSizes) {
      const std::string folder = std::to_string(size) + "x" + std::to_string(size);
      const fs::path picture = Installed("share/icons/hicolor/" + folder + "/apps/" + entry.icon + ".png");
      EXPECT_EQ(zm::testing::ReadBytes(picture.string()).substr(0, pngMagic.size()), pngMagic) << picture;
    }
  }
}

TEST_F(InstallationTest, EveryInstalledProgramIsStrippedAndLooksForLibrariesOnlyBesideItself) {
  std::size_t elfFiles = 0;
  for (const fs::directory_entry& file : fs::recursive_directory_iterator(prefix_->path())) {
    if (file.is_symlink() || !file.is_regular_file() || !IsElf(file.path())) continue;
    ++elfFiles;
    const ToolRun dynamic = RunTool({"readelf", "-d", file.path().string()}, *scratch_);
    ASSERT_EQ(dynamic.code, 0) << dynamic.output;
    // Installed stripped: the debugging information stays in the build.
    const ToolRun sections = RunTool({"readelf", "-S", "-W", file.path().string()}, *scratch_);
    EXPECT_EQ(sections.output.find(".debug_"), std::string::npos) << file.path();
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << file.path();
    // Each search path the file names: its own folder, if any.
    for (const char* tag : {"(RUNPATH)", "(RPATH)"}) {
      for (std::size_t at = dynamic.output.find(tag); at != std::string::npos; at = dynamic.output.find(tag, at + 1)) {
        const std::size_t open = dynamic.output.find('[', at);
        const std::size_t close = dynamic.output.find(']', open);
        EXPECT_EQ(dynamic.output.substr(open + 1, close - open - 1), "$ORIGIN") << file.path() << " " << tag;
      }
    }
  }
  // The programs and what they load, the link to the system's 7-Zip aside.
  EXPECT_EQ(elfFiles, std::size(kPrograms) + std::size(kLoadedBeside) - 1);
}

TEST_F(InstallationTest, TheInstalledLauncherRunsWithoutTheBuildFolder) {
  const zm::testing::NoHostFirewall noHost;
  TempFolder work;
  // The dynamic loader tells each process's lookups in a file of its own.
  const fs::path lookups = work / "lookups";
  ChildOptions options;
  options.output = ChildStream::File((work / "launcher.out").string());
  options.folder = work.path();
  options.unset = {"LD_LIBRARY_PATH"};
  options.set = {{"LD_DEBUG", "libs"}, {"LD_DEBUG_OUTPUT", lookups.string()},
                 {"VELMORA_FIREWALL_FILE", (work / "firewall.xml").string()}};
  const fs::path launcher = Installed("SorvoLauncher");
  zm::testing::LauncherProcess run({launcher.string(), "-openports"}, options);
  EXPECT_EQ(run.Word(), 0x01000111u) << zm::testing::ReadBytes((work / "launcher.out").string());

  std::string told;
  for (const fs::directory_entry& file : fs::directory_iterator(work.path())) {
    if (file.path().filename().string().rfind("lookups.", 0) == 0) told += zm::testing::ReadBytes(file.path().string());
  }
  // The launcher's own search path is its folder ...
  EXPECT_NE(told.find("(RUNPATH from file " + launcher.string() + ")"), std::string::npos) << told;
  // ... and no lookup of any process went into the build folder (the
  // installation's own paths set aside, wherever the temporary folder is).
  const std::string installation = prefix_->path().string();
  std::string outside = told;
  for (std::size_t at = outside.find(installation); at != std::string::npos; at = outside.find(installation, at)) {
    outside.replace(at, installation.size(), "<installation>");
  }
  // The build folder as configured and as the file system resolves it.
  for (const fs::path& build : {fs::path(BUILD_FOLDER), fs::canonical(BUILD_FOLDER)}) {
    const std::size_t into = outside.find(build.string() + "/");
    if (into == std::string::npos) continue;
    const std::size_t line = outside.rfind('\n', into) + 1;
    ADD_FAILURE() << "a lookup in the build folder: " << outside.substr(line, outside.find('\n', into) - line);
  }
}

}  // namespace
