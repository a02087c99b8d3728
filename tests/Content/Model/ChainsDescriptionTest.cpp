/*
 * Checks how an XML description of parts, application types, targets and chains turns into the
 * model that Content answers from. Some tests use the built-in description through Make(), others
 * write chains.xml and load it after Make(false). Faults fall into two groups: a reference to
 * something undeclared is logged and reading continues, while a broken structure throws from
 * LoadChains. LoadChainsConfig sits above that and replaces a custom file that fails with the
 * built-in description.
 */
#include <gtest/gtest.h>

#include <boost/property_tree/ptree_fwd.hpp>

#include <stdexcept>

#include "Content/ContentTestFixture.h"
#include "support/Game/DeepXml.h"

namespace zm {
namespace {

using ChainsDescriptionTest = testing::ContentTest;

// Joins the four sections as raw text without escaping, so callers pass finished markup and can
// plant a fault in a single section.
std::string Description(const std::string& parts, const std::string& appTypes, const std::string& targets,
                        const std::string& chains) {
  return "<?xml version=\"1.0\"?><protocol name=\"chains\" version=\"1.0\">"
         "<parts>" + parts + "</parts><app_types>" + appTypes + "</app_types><targets>" + targets +
         "</targets><chains>" + chains + "</chains></protocol>";
}

// The blanks around true do not stop it from being read as a set flag, and client keeps that value
// when a chain gives an unreadable one.
const std::string kParts = "<part name=\"launcher\" system=\"1\"/><part name=\"client\" stats=\" true \"/>";
// Both types are marked initial; the earlier one, none, is taken.
const std::string kAppTypes = "<app_type name=\"none\" initial=\"1\"/><app_type name=\"full\" initial=\"1\"/>";
// A target is tied to the app_type of the same name, which is why full appears in both lists.
const std::string kTargets = "<target name=\"full\"/>";

TEST_F(ChainsDescriptionTest, TheBuiltInDescription) {
  Content& content = Make();
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_EQ(content.GetParts().size(), 6u);
  EXPECT_EQ(content.GetInitialAppType(), L"incomplete");
  EXPECT_EQ(content.GetDefaultChainName(), L"f0");
  EXPECT_TRUE(content.IsLangPart(L"content"));
  EXPECT_TRUE(content.IsLangPart(L"locale"));
  EXPECT_FALSE(content.IsLangPart(L"client"));

  content.ApplySupportedChains({L"f0", L"f4", L"f9", L"f10", L"f11", L"h13", L"u13", L"h14", L"u14", L"h15", L"u15"},
                               L"");
  const auto names = content.GetAvailableChainNames();
  // The names come back in another order than that of the set passed in, where f10 sorts before
  // f4.
  EXPECT_EQ(names, (Content::Names{L"f0", L"f4", L"f9", L"f10", L"f11", L"h13", L"u13", L"h14", L"u14", L"h15",
                                   L"u15"}));
  const Content::Chain u13 = content.GetAvailableChain(L"u13");
  EXPECT_EQ(u13.target, L"ultra");
  EXPECT_TRUE(u13.logo);
  EXPECT_FALSE(u13.win64);
  EXPECT_EQ(u13.parts, (Content::Names{L"launcher", L"client", L"locale", L"sdcontent", L"udsound"}));
  // Targets: high and ultra carry a logo, full does not.
  EXPECT_FALSE(content.GetAvailableChain(L"f0").logo);

  // Narrowing the set to f9 makes it the selected chain, and the part lookups below answer for
  // that chain.
  content.ApplySupportedChains({L"f9"}, L"");
  const Content::PartInfo locale = content.GetPartInfo(L"locale");
  // The two types are kept apart: locale has no app_type but is tied to sandbox in install mode,
  // whereas sdcontent has full for both.
  EXPECT_EQ(locale.app_type, L"");
  EXPECT_EQ(locale.install_mode_app_type, L"sandbox");
  EXPECT_TRUE(locale.integrity);
  EXPECT_TRUE(locale.has_lang);
  const Content::PartInfo sdcontent = content.GetPartInfo(L"sdcontent");
  EXPECT_EQ(sdcontent.app_type, L"full");
  EXPECT_EQ(sdcontent.install_mode_app_type, L"full");
}

TEST_F(ChainsDescriptionTest, AttributesAndOverrides) {
  testing::WriteBytes(folder_ / "chains.xml",
                      Description(kParts, kAppTypes, kTargets,
                                  "<chain name=\"c\" target=\"full\" default=\"1\">"
                                  "<part name=\"launcher\" system=\"0\"/>"
                                  "<part name=\"client\" stats=\"yes\" system=\"true\" app_type=\"\"/>"
                                  "</chain>"));
  Content& content = Make(false);
  content.LoadChains(String((folder_ / "chains.xml").c_str()));
  EXPECT_TRUE(log_.Lines().empty());
  // The first initial app_type wins; blanks around a flag are allowed.
  EXPECT_EQ(content.GetInitialAppType(), L"none");
  // Part lookups need a selected chain; before this call GetPartInfo would give an empty record.
  content.ApplySupportedChains({L"c"}, L"");
  // Attributes on a chain's part override the declaration: launcher is declared with system="1",
  // the chain says "0", and the result is false.
  EXPECT_FALSE(content.GetPartInfo(L"launcher").system);
  EXPECT_TRUE(content.GetPartInfo(L"client").stats);  // "yes" is no flag: the declaration's value stays
  // The declaration of client has no system flag, so the chain can add one as well as change one.
  EXPECT_TRUE(content.GetPartInfo(L"client").system);
  // An app_type written as empty stays empty and is not reported as an unknown type, as the empty
  // log above shows.
  EXPECT_EQ(content.GetPartInfo(L"client").app_type, L"");
}

TEST_F(ChainsDescriptionTest, ReferenceFaultsAreLoggedAndTheReadingGoesOn) {
  // Target none is accepted when it is declared. The error appears only once chain b uses it, so
  // these faults give seven lines and not eight.
  testing::WriteBytes(folder_ / "chains.xml",
                      Description(kParts, kAppTypes, kTargets + "<target name=\"ghost\"/><target name=\"none\"/>",
                                  "<chain name=\"a\" target=\"nowhere\"/>"
                                  "<chain name=\"b\" target=\"none\"/>"
                                  "<chain name=\"c\" target=\"full\"><part name=\"missing\"/>"
                                  "<part name=\"client\" app_type=\"x\" install_mode_app_type=\"y\"/></chain>"));
  Content& content = Make(false);
  content.LoadChains(String((folder_ / "chains.xml").c_str()));
  // Chain c accounts for three of the lines: a missing part does not end the reading of that
  // chain, and both types of its next part are still checked.
  const wchar_t* expected[] = {
      L"Invalid chain configuration: Target ghost declaration invalid: related app_type not declared.",
      L"Invalid chain configuration: Chain a declaration invalid. Related target not found.",
      L"Invalid chain configuration: Chain b declaration invalid. Cannot use none as a target.",
      L"Invalid chain configuration: Chain c declaration invalid. Related part missing not found.",
      L"Invalid chain configuration: Chain c declaration is invalid. Related app_type x not found.",
      L"Invalid chain configuration: Chain c declaration is invalid. Related install_mode_app_type y not found.",
      L"Invalid chain configuration: Default chain not specified.",
  };
  for (const wchar_t* line : expected) EXPECT_EQ(log_.Count(std::wstring(L"ERROR:\t") + line + L"\r\n"), 1) << line;
  // Together with the single count of each line, this shows that nothing else was logged.
  EXPECT_EQ(log_.Lines().size(), std::size(expected));
  // No chain is marked as default, so the name stays empty and is not filled with the first chain.
  EXPECT_EQ(content.GetDefaultChainName(), L"");
}

TEST_F(ChainsDescriptionTest, BrokenDescriptionsThrow) {
  const std::string broken[] = {
      "<protocol><parts/><app_types/><targets/></protocol>",                        // no chains section
      Description("<part system=\"1\"/>", kAppTypes, kTargets, ""),                 // a part without a name
      Description(kParts, kAppTypes, kTargets, "<chain name=\"c\"/>"),               // a chain without a target
      "<protocol><parts>",                                                          // not XML
      "\xFF\xFE<protocol/>",                                                        // not UTF-8
      testing::NestedXml("protocol", testing::kHostileLevels),                       // a stack overflow
  };
  for (const std::string& text : broken) {
    testing::WriteBytes(folder_ / "chains.xml", text);
    Content& content = Make(false);
    // Only the common base class is required, so a caller can handle these failures with one
    // handler. The deeply nested text has to end in an exception as well, because running out of
    // stack cannot be caught and would end the test process.
    EXPECT_THROW(content.LoadChains(String((folder_ / "chains.xml").c_str())), std::exception) << text;
  }
}

TEST_F(ChainsDescriptionTest, ACustomFileThatFailsFallsBackToTheBuiltInOne) {
  Content& content = Make(false);
  const String missing = String((folder_ / "missing.xml").c_str());
  // Unlike LoadChains, this call must not let the failure out; the missing file ends as a logged
  // warning.
  content.LoadChainsConfig(missing);
  EXPECT_TRUE(log_.Has(L"\t\tUsing custom chains configuration path: " + missing + L"\r\n"));
  // Only the start of the line is matched, since the reason after the colon comes from the failure
  // itself.
  EXPECT_EQ(log_.Count(L"WARNING:\tError while reading " + missing + L" : "), 1);
  // The default f0 and the six parts are the values that the built-in description gives above.
  EXPECT_EQ(content.GetDefaultChainName(), L"f0");
  EXPECT_EQ(content.GetParts().size(), 6u);
}

}  // namespace
}  // namespace zm
