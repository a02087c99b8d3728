/*
 * Checks what Content answers about the parts of the selected chain, how it reads app_type.xml,
 * and how integrity option names are built and parsed. Part lookups work on the selected chain, so
 * a test applies a supported set before it expects results. A lookup that finds nothing gives an
 * empty value or -1 and does not throw. Trouble with the file likewise ends in empty types plus a
 * warning, which the tests count in the log.
 */
#include <gtest/gtest.h>

#include "Content/ContentTestFixture.h"
#include "Content/Config/IntegrityOptions.h"
#include "support/Game/DeepXml.h"

namespace zm {
namespace {

using ContentModelTest = testing::ContentTest;

TEST_F(ContentModelTest, BeforeAnyChainIsSelected) {
  Content& content = Make(true, true);
  EXPECT_EQ(content.GetPartCount(), 0);
  EXPECT_EQ(content.GetCurrentPartName(), L"");
  EXPECT_EQ(content.GetCurrentPartIndex(), -1);
  // Without a chain even a known part name gives a default-made record, so callers can detect it
  // by comparison.
  EXPECT_EQ(content.GetPartInfo(L"client"), Content::PartInfo());
  EXPECT_EQ(content.GetTargetChain(false), Content::Chain());
  // No application-type file (a first start too): both values empty, one warning.
  EXPECT_EQ(content.GetActiveType(), L"");
  EXPECT_EQ(content.GetSwitchToType(), L"");
  // Both getters have run by now, yet there is one warning: the failed read is not reported again
  // by the second getter. The next line shows that this warning is the expected one.
  EXPECT_EQ(log_.Count(L"WARNING:"), 1);
  EXPECT_EQ(log_.Count(L"WARNING:\tError during reading of \"app_type.xml\".\r\n"), 1);
}

TEST_F(ContentModelTest, AnApplicationTypeFileThatCannotBeOpenedIsWarnedOf) {
  // A directory takes the file's name, so the path exists but yields no text. The outcome is the
  // same as for a missing file.
  std::filesystem::create_directory(folder_ / "app_type.xml");
  Content& content = Make(true, true);
  EXPECT_EQ(content.GetActiveType(), L"");
  EXPECT_EQ(log_.Count(L"WARNING:\tError during reading of \"app_type.xml\".\r\n"), 1);
}

TEST_F(ContentModelTest, AHostileApplicationTypeFileIsNotRead) {
  // Text nested this deeply must be turned down with the usual warning; following it level by
  // level could exhaust the stack and end the process.
  WriteAppTypeFile(testing::NestedXml("protocol", testing::kHostileLevels));
  Content& content = Make(true, true);
  EXPECT_EQ(content.GetActiveType(), L"");
  EXPECT_EQ(log_.Count(L"WARNING:\tError during reading of \"app_type.xml\".\r\n"), 1);
}

TEST_F(ContentModelTest, LookupsOfTheSelectedChain) {
  Content& content = Make();
  content.ApplySupportedChains({L"f4"}, L"");
  EXPECT_EQ(content.GetPartNames(), (Content::Names{L"launcher", L"locale", L"client"}));
  EXPECT_EQ(content.GetPartIndex(L"client"), 2);
  // The built-in description has a part named content, but f4 does not use it. The search covers
  // the selected chain alone.
  EXPECT_EQ(content.GetPartIndex(L"content"), -1);
  EXPECT_EQ(content.GetPartInfoByIndex(1).name, L"locale");
  // The valid indexes are 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(content.GetPartInfoByIndex(3), Content::PartInfo());
  EXPECT_EQ(content.GetPartName(-1), L"");
  EXPECT_TRUE(content.IsPartIntegrity(L"client"));

  // An index out of range is refused, and no part is current afterwards, which -1 expresses.
  EXPECT_FALSE(content.SetCurrentPartIndex(3));
  EXPECT_EQ(content.GetCurrentPartIndex(), -1);
  EXPECT_TRUE(content.SetCurrentPart(L"locale"));
  EXPECT_EQ(content.GetCurrentPartName(), L"locale");
  // A name outside the chain is refused too, and the position set just before, 1 for locale, is
  // kept.
  EXPECT_FALSE(content.SetCurrentPart(L"content"));
  EXPECT_EQ(content.GetCurrentPartIndex(), 1);

  EXPECT_FALSE(content.IsPartCompleted(L"client"));
  content.SetPartCompleted(L"client", true);
  EXPECT_TRUE(content.IsPartCompleted(L"client"));

  // sdcontent is declared with integrity, but no available chain uses it.
  EXPECT_FALSE(content.IsIntegritySupportedPart(L"sdcontent"));
  EXPECT_TRUE(content.IsIntegritySupportedPart(L"locale"));
}

TEST_F(ContentModelTest, UniquePartsOfAChain) {
  // Chain a has both a system part and a stats part, while chain b pairs the system part with
  // data, which has neither flag.
  testing::WriteBytes(folder_ / "chains.xml",
                      "<protocol><parts><part name=\"launcher\" system=\"1\"/><part name=\"client\" stats=\"1\"/>"
                      "<part name=\"data\"/></parts><app_types><app_type name=\"i\" initial=\"1\"/>"
                      "<app_type name=\"full\"/></app_types><targets><target name=\"full\"/></targets><chains>"
                      "<chain name=\"a\" target=\"full\" default=\"1\"><part name=\"launcher\"/><part name=\"client\"/>"
                      "</chain><chain name=\"b\" target=\"full\"><part name=\"launcher\"/><part name=\"data\"/></chain>"
                      "</chains></protocol>");
  Content& content = Make(false);
  content.LoadChains(String((folder_ / "chains.xml").c_str()));
  // Drops whatever loading has logged, so the error count below belongs to the selection of chain
  // a.
  log_.Clear();
  content.ApplySupportedChains({L"a"}, L"");
  EXPECT_EQ(content.GetSystemPartName(), L"launcher");
  EXPECT_EQ(content.GetStatsPartName(), L"client");
  EXPECT_EQ(log_.Count(L"ERROR:"), 0);
  content.ApplySupportedChains({L"b"}, L"");
  // The message prints what was found, so the empty stats value tells which of the two unique
  // parts chain b lacks.
  EXPECT_TRUE(log_.Has(L"ERROR:\tNot all unique parts found - stats=''; system='launcher'\r\n"));
}

TEST_F(ContentModelTest, ApplicationTypeFile) {
  const struct {
    const char* xml;
    const wchar_t* active;
    const wchar_t* switchTo;
    const wchar_t* warning;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<protocol name=\"app_type\" version=\"3.0\">\n    "
       "<app_type>sandbox</app_type>\n    <switch_to_type>full</switch_to_type>\n</protocol>\n",
       L"sandbox", L"full", nullptr},
      {"<protocol><app_type>a</app_type><app_type> high  </app_type></protocol>", L"high", L"", nullptr},
      {"<other><app_type>a</app_type></other>", L"", L"", nullptr},
      {"<protocol><app_type/><switch_to_type>ultra</switch_to_type></protocol>", L"", L"ultra",
       L"WARNING:\tEmpty value of app_type found in app_type.xml\r\n"},
      {"<protocol><app_type>", L"", L"", L"WARNING:\tError during reading of \"app_type.xml\".\r\n"},
  };
  // When app_type is repeated the last one wins and blanks are trimmed, so "a" followed by " high
  // " gives high. A different root element gives empty values without a warning, as does an absent
  // switch_to_type. An empty app_type is warned of, but the switch_to_type after it is still read.
  // Unclosed XML leaves both values empty.
  for (const auto& c : cases) {
    log_.Clear();
    WriteAppTypeFile(c.xml);
    const Content& content = Make(false, true);
    EXPECT_EQ(content.GetActiveType(), c.active) << c.xml;
    EXPECT_EQ(content.GetSwitchToType(), c.switchTo) << c.xml;
    // Counts lines of every level, so an unexpected error or information line fails the case too.
    EXPECT_EQ(log_.Lines().size(), c.warning ? 1u : 0u) << c.xml;
    if (c.warning) {
      EXPECT_TRUE(log_.Has(c.warning)) << c.xml;
    }
  }
}

TEST(IntegrityOptionsTest, NamesOfIntegrityOptions) {
  EXPECT_EQ(utils::MakeIntegrityOption(L"client"), L"integrity_client");
  EXPECT_EQ(utils::MakeIntegrityStartedOption(L"client"), L"integrity_client_started");
  EXPECT_EQ(utils::MakeSubchainKey(L"f9", L"locale"), L"subchain_f9_locale");
  const struct {
    const wchar_t* option;
    bool integrity;
    bool started;
  } cases[] = {
      {L"integrity_client", true, false},
      {L"integrity_default_client", true, false},
      {L"force_integrity_additional_client", true, false},
      {L"integrity_client_started", false, true},
      {L"integrity_client_started_x", false, false},
      {L"integrity", false, false},
      {L"integrity__started", false, true},
      {L"Integrity_client", false, false},
      {L"integrity_sd_content", false, false},
  };
  // No name passes both checks: the _started ending moves integrity_client from the first group to
  // the second, and text after that ending, as in integrity_client_started_x, takes it out of
  // both. The prefix is case-sensitive. An empty name between prefix and ending still counts as
  // started.
  for (const auto& c : cases) {
    EXPECT_EQ(utils::IsIntegrityOption(c.option), c.integrity) << c.option;
    EXPECT_EQ(utils::IsIntegrityStartedOption(c.option), c.started) << c.option;
  }
  std::vector<String> pieces;
  // A failed parse must stop the test here, since pieces might then be too short for the index
  // below.
  ASSERT_TRUE(utils::ParseIntegrityOption(L"integrity_additional_client", pieces));
  // The word additional changes the part: the option says client, but the parsed name is
  // hdcontent.
  EXPECT_EQ(pieces[1], L"hdcontent");
}

}  // namespace
}  // namespace zm
