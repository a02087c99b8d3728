/*
 * Checks how the number of parallel tasks is chosen from the kind of disk under the game folder.
 * Most tests build an Installation, which registers its folder as WORKING_DIR in the shared
 * LauncherPaths, and then describe disks, partitions and mapped devices in a fake /sys. The
 * queries take no path, so they depend on that registration, and the fixture resets it after each
 * test. The fake tree has to be complete before a query runs, and the log capture has to exist by
 * then to see the lines that tell which way of detection was used.
 */
#include "Base/Files/DriveType.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Base/Files/LauncherPaths.h"
#include "Base/Files/NativePath.h"
#include "support/FakeSysTree.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

// Device numbers of the local/experimental range, which no real disk uses.
constexpr char kDisk1[] = "240:0";
constexpr char kDisk2[] = "240:16";

// A game folder whose file system the fake /sys places on a disk.
struct Installation {
  Installation() : game(temp / "game"), tree(temp.path() / "root") {
    std::filesystem::create_directories(game);
    LauncherPaths::Instance().Set(L"WORKING_DIR", FromNativePath(game).c_str());
  }
  // Declared first because members are initialised in this order, and both game and tree take
  // their paths from it.
  testing::TempFolder temp;
  std::string game;
  testing::FakeSysTree tree;
};

class DriveTypeTest : public ::testing::Test {
 protected:
  // LauncherPaths outlives a test. Without the reset, the next test would start with a WORKING_DIR
  // that names a folder of this one.
  ~DriveTypeTest() override { LauncherPaths::Instance().Reset(); }

  // Takes the SSD value first, then the HDD value. The lambdas capture by value, so they stay
  // valid after this call has returned.
  static MaxConcurrencySettings Settings(std::int32_t ssd, std::int32_t hdd) {
    return {[ssd] { return ssd; }, [hdd] { return hdd; }};
  }
};

// With Settings(2, 1) the result itself tells which kind was found: 2 for an SSD, 1 for an HDD.
TEST_F(DriveTypeTest, PicksTheSettingOfTheDiskUnderTheGame) {
  struct Case {
    const char* name;
    int rotational;
    bool throughMapper;
    std::uint32_t expected;
    const wchar_t* line;
  };
  const Case cases[] = {
      {"ssd", 0, false, 2, L"Application is located on SSD drive"},
      {"hdd", 1, false, 1, L"Application is located on HDD drive"},
      {"mapped-ssd", 0, true, 2, L"Application is located on SSD drive"},
  };
  for (const Case& c : cases) {
    Installation setup;
    setup.tree.AddDisk("fake1", kDisk1, c.rotational, 0);
    // The folder lies on partition 240:2 or on mapped device 241:9 above it, yet the expected
    // number is that of the whole disk, 240:0. The mapped case has to go down two levels: dm-9 to
    // fake1p2 to fake1.
    setup.tree.AddPartition("fake1", "fake1p2", "240:2");
    if (c.throughMapper) setup.tree.AddMapped("dm-9", "241:9", {"fake1p2"});
    setup.tree.PlaceFolderOn(setup.game, c.throughMapper ? "dm-9" : "fake1p2");

    testing::LogCapture log;
    String reason;
    EXPECT_EQ(GetDriveNumber(reason), (platform::DeviceNumber{240, 0}.Packed())) << c.name;
    EXPECT_EQ(GetMaxConcurrencyForDrive(Settings(2, 1)), c.expected) << c.name;
    // One line means that the first method gave the answer, since falling back to another method
    // logs a line of its own.
    EXPECT_EQ(log.Lines().size(), 1u) << c.name;
    EXPECT_TRUE(log.Has(c.line)) << c.name;
  }
}

TEST_F(DriveTypeTest, EqualSettingsQueryNoDiskAndLogNothing) {
  Installation setup;  // no disk at all: a detection would log its failure
  testing::LogCapture log;
  EXPECT_EQ(GetMaxConcurrencyForDrive(Settings(1, 1)), 1u);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(DriveTypeTest, FallsBackToHddWithTheReasonOfTheFirstFailure) {
  struct Case {
    const char* name;
    void (*build)(testing::FakeSysTree& tree, const std::string& game);
    const wchar_t* reason;
  };
  // The lambdas capture nothing, so they convert to the plain function pointer in Case.
  const Case cases[] = {
      {"no block device", [](testing::FakeSysTree&, const std::string&) {},
       L"(reason: Unable to get drive number. Error(0x8007000f)"},
      {"volume over two disks",
       [](testing::FakeSysTree& tree, const std::string& game) {
         // Both disks are non-rotational, but the result is still the HDD value: a volume over two
         // disks has no single drive number, and the kind of its parts is not used instead.
         tree.AddDisk("fake1", kDisk1, 0, 0);
         tree.AddDisk("fake2", kDisk2, 0, 0);
         tree.AddMapped("dm-9", "241:9", {"fake1", "fake2"});
         tree.PlaceFolderOn(game, "dm-9");
       },
       L"(reason: Unable to read device id property. Error(0x8007007a)"},
      {"mapped device over nothing",
       [](testing::FakeSysTree& tree, const std::string& game) {
         tree.AddMapped("dm-9", "241:9", {});
         tree.PlaceFolderOn(game, "dm-9");
       },
       L"(reason: Unable to read device id property. Error: invalid VOLUME_DISK_EXTENTS information)"},
  };
  for (const Case& c : cases) {
    Installation setup;
    c.build(setup.tree, setup.game);

    testing::LogCapture log;
    EXPECT_EQ(GetMaxConcurrencyForDrive(Settings(2, 1)), 1u) << c.name;
    const auto lines = log.Lines();
    // An ASSERT, because the checks below index both lines.
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_NE(lines[0].find(L"WARNING:\tFailed to detect user drive type through WMI query."), std::wstring::npos);
    EXPECT_NE(lines[1].find(L"WARNING:\tFailed to detect user drive type, assumed that it's HDD. "),
              std::wstring::npos);
    EXPECT_NE(lines[1].find(c.reason), std::wstring::npos) << c.name << ": " << String(lines[1]).ToUtf8();
    EXPECT_FALSE(log.Has(L"Application is located on"));
  }
}

TEST_F(DriveTypeTest, AServiceThatDoesNotKnowTheDiskLeavesItToTheDiskProperties) {
  Installation setup;
  // The disk is in the tree and can be found by its properties, but it is not listed for the first
  // query. So the first line reports the change of method and the second the answer, and the SSD
  // value 2 is used instead of the HDD assumption.
  setup.tree.AddDisk("fake1", kDisk1, 0, 0, /*listed=*/false);
  setup.tree.PlaceFolderOn(setup.game, "fake1");
  testing::LogCapture log;
  EXPECT_EQ(GetMaxConcurrencyForDrive(Settings(2, 1)), 2u);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(L"Using disk property-based method. (reason: Unablet to get WMI Object. Error(0x"),
            std::wstring::npos);
  EXPECT_NE(lines[1].find(L"Application is located on SSD drive"), std::wstring::npos);
}

TEST_F(DriveTypeTest, DiskPropertiesFallBackFromSeekPenaltyToTrim) {
  Installation setup;
  // Without a rotational value the seek penalty query has nothing to read and gives its reason.
  // The 4096 then lets the trim query decide for an SSD, where the other disks here pass 0.
  setup.tree.AddDisk("fake1", kDisk1, std::nullopt, 4096);
  setup.tree.PlaceFolderOn(setup.game, "fake1");
  String reason;
  EXPECT_FALSE(DetectSsdBySeekPenalty(reason));
  // A search that may match only at position 0, so it checks how the reason begins and leaves its
  // end open.
  EXPECT_EQ(reason.rfind(L"Unable perform STORAGE_PROPERTY_QUERY for physical drive. Error(0x80070002)", 0), 0u);
  EXPECT_EQ(DetectSsdByTrim(reason), true);
  EXPECT_EQ(DetectSsdByDiskProperties(reason), true);
}

TEST_F(DriveTypeTest, AFileSystemWithoutItsOwnDeviceIsFoundThroughTheMountTable) {
  Installation setup;
  setup.tree.AddDisk("fake1", kDisk1, 1, 0);
  setup.tree.AddPartition("fake1", "fake1p1", "240:1");
  // The folder is not placed on a device; its own device number stands in the second line instead.
  // That line has to be matched by number, and its source after the dash, /dev/fake1p1, leads to
  // partition 240:1 and on to disk 240:0. The tmpfs line with 0:99 must not match.
  setup.tree.WriteMountInfo("21 1 0:99 / / rw - tmpfs tmpfs rw\n31 1 " + testing::FakeSysTree::DeviceOf(setup.game) +
                            " /sub /data rw,relatime - btrfs /dev/fake1p1 rw\n");
  String reason;
  EXPECT_EQ(GetDriveNumber(reason), (platform::DeviceNumber{240, 0}.Packed())) << reason.ToUtf8();
  EXPECT_EQ(DetectSsdByWmi(reason), false);
}

// Both settings are equal in each call, so no disk has to be set up. 0 is raised to 1, and 100000
// is cut to the processor count. -1 also ends at the upper bound, as a huge number would, and not
// at 1.
TEST_F(DriveTypeTest, TheThreadCountStaysBetweenOneAndTheProcessorCount) {
  const auto processors = static_cast<std::uint32_t>(::sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_EQ(GetMaxConcurrencyForDrive(Settings(0, 0)), 1u);
  EXPECT_EQ(GetMaxConcurrencyForDrive(Settings(100000, 100000)), processors);
  EXPECT_EQ(GetMaxConcurrencyForDrive(Settings(-1, -1)), processors);
}

}  // namespace
}  // namespace zm::utils
