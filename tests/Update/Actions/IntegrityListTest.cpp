// The lines of an integrity list, the folder hash of the download names
// and the names and addresses of a list's file record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Files/LauncherPaths.h"
#include "Update/Actions/FolderHash.h"
#include "Update/Actions/IntegrityFileRecord.h"
#include "Update/Actions/IntegrityList.h"
#include "support/GlobalConfig.h"

namespace zm {
namespace {

// The fields after matches are compared for matching lines only; refused lines just fill them.
struct LineCase {
  std::string line;
  bool matches;
  std::string path;
  std::uint32_t size;
  std::uint32_t checksum;
  bool missing;
};

// Size is read as decimal and checksum as hexadecimal, each up to the first character that does
// not fit: 007z gives 7 and g1 gives 0. A value beyond 32 bits stops at 0xFFFFFFFF. In the line
// with single spaces the size is read from "ff" and the checksum from "missing", so both are 0.
TEST(IntegrityListTest, LinesReadAsThePatternSays) {
  const std::vector<LineCase> cases{
      {"a.dds\t10\tff\tmissing", true, "a.dds", 10, 255, true},
      // With single spaces the path takes the first two fields.
      {"a.dds 10 ff missing", true, "a.dds 10", 0, 0, false},
      {"a.dds\t10\tff\r", true, "a.dds", 10, 255, false},
      {" lead\t5\t1", true, " lead", 5, 1, false},
      {"\t\ta/b c\t12\tAbC\tMISSING  ", true, "a/b c", 12, 0xABC, true},
      {"x\t007z\tg1", true, "x", 7, 0, false},
      {"x\t99999999999\t123456789", true, "x", 0xFFFFFFFFu, 0xFFFFFFFFu, false},
      {"dir\\file.bin\t3\tdeadBEEF", true, "dir\\file.bin", 3, 0xDEADBEEF, false},
      {"only two", false, "", 0, 0, false},
      {"a\vb\t1\t2", false, "", 0, 0, false},
      {"", false, "", 0, 0, false},
  };
  for (const LineCase& test : cases) {
    SCOPED_TRACE(test.line);
    IntegrityListLine line;
    ASSERT_EQ(test.matches, ParseIntegrityListLine(test.line.data(), test.line.data() + test.line.size(), line));
    if (!test.matches) continue;
    EXPECT_EQ(test.path, line.path);
    EXPECT_EQ(test.size, line.size);
    EXPECT_EQ(test.checksum, line.checksum);
    EXPECT_EQ(test.missing, line.missing);
  }
}

TEST(IntegrityListTest, ABodyIsReadLineByLine) {
  // Mixes both kinds of line end, a line that does not match, an empty line and a last line
  // without a line end. The two unusable lines are passed over without ending the walk.
  const std::string body = "a\t1\t1\r\nnot one\n\nb c\t2\t2\nlast\t3\t3";
  std::vector<std::string> paths;
  ForEachIntegrityListLine(body.data(), body.size(), [&](const IntegrityListLine& line) { paths.push_back(line.path); });
  EXPECT_EQ((std::vector<std::string>{"a", "b c", "last"}), paths);
  // A null body reports no line, even when the length says 5.
  ForEachIntegrityListLine(nullptr, 5, [&](const IntegrityListLine&) { ADD_FAILURE(); });
}

TEST(IntegrityListTest, FolderHashesAreEightUpperCaseDigits) {
  // An empty folder still gets its full eight digits, so the download names of top-level files
  // have the same shape as the others.
  EXPECT_EQ(L"00000000", FormatFolderHash(L""));
  EXPECT_EQ(L"FB515711", FormatFolderHash(L"abc"));
  // The hash is taken from the text as given, so both sides must use the same separator to arrive
  // at the same download name.
  EXPECT_NE(FormatFolderHash(L"a/b"), FormatFolderHash(L"a\\b"));
  EXPECT_EQ(8u, FormatFolderHash(L"a long folder name/with more/and more").size());
}

class IntegrityRecordTest : public testing::GlobalConfigTest {};

TEST_F(IntegrityRecordTest, NamesAndAddressesOfARecord) {
  IntegrityFileRecord record;
  record.name = L"a.dds";
  // The folder is held in two forms: the list's own text goes into the addresses and the hash, the
  // one with forward slashes into the local paths.
  record.listedFolder = L"data\\tex";
  record.folder = L"data/tex";
  record.uniqueName = FormatFolderHash(record.listedFolder) + record.name;
  record.listSource = L"http://cdn/repo/sorvo_2.5_client";
  record.size = 10;
  record.checksum = 255;
  const String root = utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc();
  EXPECT_EQ(root, IntegrityFileRecord::GetGameRoot());
  EXPECT_EQ(L"http://cdn/repo/sorvo_2.5_client/data\\tex/a.dds", record.GetFileUrl());
  EXPECT_EQ(L"http://cdn/repo/sorvo_2.5_client/data\\tex/a.dds.torrent", record.GetTorrentUrl());
  EXPECT_EQ(root + L"/data/tex/a.dds", record.GetGamePath());
  EXPECT_EQ(root + L"/Updates/" + record.uniqueName, record.GetUpdatePath());
  EXPECT_EQ(record.GetUpdatePath() + L".download", record.GetPartialPath());
  EXPECT_EQ(record.GetUpdatePath() + L".torrent", record.GetTorrentPath());
  EXPECT_EQ(L"Updates/" + record.uniqueName, record.GetUpdateRelativePath());
  // The result is optional; a missing path would show up as "none" in the failure message.
  EXPECT_EQ(L"data/tex/a.dds", record.GetGameRelativePath().value_or(L"none"));
  EXPECT_EQ(L"> File=\"a.dds, unique name =\"" + record.uniqueName + L"\" , expected: size=10, crc=255",
            record.Describe());

  // With no folder set, addresses and paths must not gain an empty segment, that is, a double
  // slash before the name.
  IntegrityFileRecord top;
  top.name = L"top.cfg";
  top.uniqueName = FormatFolderHash(L"") + top.name;
  top.listSource = L"http://cdn/p";
  EXPECT_EQ(L"00000000top.cfg", top.uniqueName);
  EXPECT_EQ(L"http://cdn/p/top.cfg", top.GetFileUrl());
  EXPECT_EQ(root + L"/top.cfg", top.GetGamePath());
}

}  // namespace
}  // namespace zm
