// The lines of an integrity list, the folder hash of the download names
// and the names and addresses of a list's file record.

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <random>
#include <string>
#include <vector>

#include "Base/Files/LauncherPaths.h"
#include "Update/Actions/Integrity/ListedFiles/FolderHash.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityFileRecord.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityList.h"
#include "support/GlobalConfig.h"

namespace zm {
namespace {

// The fields after matches are compared only when the line is expected to match; in the other rows
// they are fillers.
struct LineCase {
  std::string line;
  bool matches;
  std::string path;
  std::uint32_t size;
  std::uint32_t checksum;
  bool missing;
};

// Sizes are read as decimal and checksums as hexadecimal, up to the first character that does not
// fit: 007z gives 7 and g1 gives 0. Values beyond 32 bits stop at 0xFFFFFFFF, as the nine digits
// of 123456789 do. In the row with single spaces the path takes "a.dds 10", so ff becomes the size
// and missing the checksum, both read as 0, and no mark is left.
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

// The lines read exactly as the list's published pattern reads them with
// backtracking (greedy, first match): random lines of fields, marks and
// every kind of white space, checked against the pattern itself.
TEST(IntegrityListTest, LinesReadAsTheGreedyPatternReadsThem) {
  // Group 2 is the path, 3 the size, 4 the checksum and 6 the mark. A path may hold spaces but no
  // other white space, so a tab or vertical tab ends it. A leading space belongs to the path,
  // since group 1 does not take spaces.
  const boost::regex pattern("^([\\r\\n\\t\\f]+)?([\\S ]+)\\s+(\\S+)\\s+(\\S+)(\\s+)?(missing)?(\\s+)?$",
                             boost::regex::perl | boost::regex::icase);
  // The bytes 0x85 and 0xA0 are a line break and a no-break space in Latin-1, so they show whether
  // reader and pattern agree on what is blank. The word xmissing must be taken whole and not be
  // split into a checksum and a mark.
  const std::vector<std::string> words{"a", "b c", "12", "0x1f", "ff", "missing", "MISSING", "Missing", "missingx",
                                       "xmissing", "\x85", "\xA0", "\xC3\xA9", "/", "d\\e"};
  const std::vector<std::string> blanks{" ", "  ", "\t", " \t ", "\r", "\v", "\f", "\r\t", "\n"};
  // The fixed seed makes a failure repeatable with the same standard library; another library may
  // draw different lines, as the distribution's algorithm is left to it.
  std::mt19937 random(20261216);
  const auto pick = [&random](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  int matched = 0;
  for (int i = 0; i < 30000; ++i) {
    std::string line;
    if (random() % 4 == 0) line += pick(blanks);
    const int count = 1 + static_cast<int>(random() % 6);
    for (int w = 0; w < count; ++w) {
      if (w > 0 || random() % 8 == 0) line += pick(blanks);
      line += pick(words);
    }
    if (random() % 3 == 0) line += pick(blanks);
    // Printed with escapes, so that tabs and other control characters can be told apart in a
    // failure message.
    SCOPED_TRACE(::testing::PrintToString(line));

    // The match only points into line, which therefore must stay unchanged until the last group is
    // read.
    boost::cmatch match;
    const bool expected = boost::regex_match(line.c_str(), line.c_str() + line.size(), match, pattern);
    IntegrityListLine read;
    ASSERT_EQ(expected, ParseIntegrityListLine(line.data(), line.data() + line.size(), read));
    if (!expected) continue;
    ++matched;
    ASSERT_EQ(match[2].str(), read.path);
    IntegrityListLine fields;
    // The pattern yields text, not numbers, so its two number fields are put into a plain line and
    // converted by the same reader: 12 and ff become "x\t12\tff". This checks where the fields are
    // split; the table in the test above checks the conversion.
    const std::string numbers = "x\t" + match[3].str() + "\t" + match[4].str();
    ASSERT_TRUE(ParseIntegrityListLine(numbers.data(), numbers.data() + numbers.size(), fields));
    ASSERT_EQ(fields.size, read.size);
    ASSERT_EQ(fields.checksum, read.checksum);
    ASSERT_EQ(match[6].matched, read.missing);
  }
  // The table above must reach both outcomes often.
  EXPECT_GT(matched, 3000);
  // With the check before it, more than a tenth of the 30000 lines must match and more than a
  // tenth must fail.
  EXPECT_LT(matched, 27000);
}

TEST(IntegrityListTest, LongBlankRunsAreNoLines) {
  IntegrityListLine line;
  // Each of these has fewer than three fields, however the blanks are divided. A matcher that
  // tries every split of such a run could take very long before giving up, so the lengths also
  // test that the reader comes to an end.
  for (const std::string& hostile : {std::string(2500, ' ') + "x", std::string(100000, ' ') + "x",
                                     std::string(100000, ' ') + "\t1\t" + std::string(100000, ' '),
                                     "a" + std::string(100000, ' ') + "\v"}) {
    EXPECT_FALSE(ParseIntegrityListLine(hostile.data(), hostile.data() + hostile.size(), line));
  }
  const std::string wide = "a" + std::string(100000, ' ') + "1 2";
  ASSERT_TRUE(ParseIntegrityListLine(wide.data(), wide.data() + wide.size(), line));
  // The path takes as many spaces as it can and leaves just one of the 100000 as the separator
  // before the size.
  EXPECT_EQ("a" + std::string(99999, ' '), line.path);
  EXPECT_EQ(1u, line.size);
  EXPECT_EQ(2u, line.checksum);
}

TEST(IntegrityListTest, ABodyIsReadLineByLine) {
  // The carriage return before the first line feed counts as a trailing blank, "not one" has only
  // two fields, the empty line is skipped, and the last line needs no line feed.
  const std::string body = "a\t1\t1\r\nnot one\n\nb c\t2\t2\nlast\t3\t3";
  std::vector<std::string> paths;
  ForEachIntegrityListLine(body.data(), body.size(), [&](const IntegrityListLine& line) { paths.push_back(line.path); });
  EXPECT_EQ((std::vector<std::string>{"a", "b c", "last"}), paths);
  // A null body yields no lines even when a length is given.
  ForEachIntegrityListLine(nullptr, 5, [&](const IntegrityListLine&) { ADD_FAILURE(); });
}

TEST(IntegrityListTest, FolderHashesAreEightUpperCaseDigits) {
  EXPECT_EQ(L"00000000", FormatFolderHash(L""));
  EXPECT_EQ(L"FB515711", FormatFolderHash(L"abc"));
  // The separators are hashed as written, so a folder has to be spelt the same way wherever its
  // hash is formed.
  EXPECT_NE(FormatFolderHash(L"a/b"), FormatFolderHash(L"a\\b"));
  EXPECT_EQ(8u, FormatFolderHash(L"a long folder name/with more/and more").size());
}

class IntegrityRecordTest : public testing::GlobalConfigTest {};

TEST_F(IntegrityRecordTest, NamesAndAddressesOfARecord) {
  IntegrityFileRecord record;
  record.name = L"a.dds";
  record.listedFolder = L"data\\tex";
  record.folder = L"data/tex";
  // The hash is taken from the folder as listed, not from the normalised one. It keeps files of
  // the same name from different folders apart in the single Updates folder.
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
  EXPECT_EQ(L"data/tex/a.dds", record.GetGameRelativePath().value_or(L"none"));
  // The description shows the checksum in decimal, although the list writes it in hexadecimal.
  EXPECT_EQ(L"> File=\"a.dds, unique name =\"" + record.uniqueName + L"\" , expected: size=10, crc=255",
            record.Describe());

  // An empty folder must add no segment of its own, so address and path have a single slash before
  // the name.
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
