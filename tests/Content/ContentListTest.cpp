/*
 * Checks the JSON that describes the content choices to the page: which type is active, which one
 * to switch to, and the state of the types on offer. The fixture supports three chains and prefers
 * f9, and the tests then complete parts or change the preference and read the list again. Most
 * tests parse the text back into a tree, so they compare values and key order, not formatting. Two
 * tests put a whole new LauncherInfo into the shared instance to reach states the fixture does not
 * offer.
 */
#include "Content/ContentList.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

#include "Platform/System/SystemProfile.h"
#include "support/GlobalConfig.h"
#include "support/LocalizedTexts.h"

namespace zm {
namespace {

namespace pt = boost::property_tree;

class ContentListTest : public testing::GlobalConfigTest {
 protected:
  // The base set-up runs first, since the steps after it work on the shared configuration. The
  // chains must be supported before one of them can be preferred.
  void SetUp() override {
    GlobalConfigTest::SetUp();
    testing::LoadBuiltInTexts();
    Config()->settings.SetLang(L"en");
    Config()->GetContent().ApplySupportedChains({L"f0", L"f9", L"h13"}, L"");
    Config()->GetContent().SetPreferredChain(L"f9", false, false);
  }
  // Returns a copy of the content subtree, so it outlives the local tree. Malformed JSON makes
  // read_json throw, which fails the calling test.
  pt::wptree List() {
    const String json = Config()->GetContent().GetContentListJson();
    EXPECT_EQ(json.back(), L'\n');
    std::wistringstream in(json);
    pt::wptree tree;
    pt::read_json(in, tree);
    return tree.get_child(L"content");
  }
  // A property tree keeps its children in insertion order, so comparing these keys also checks the
  // order in the JSON.
  static std::vector<std::wstring> Keys(const pt::wptree& node) {
    std::vector<std::wstring> keys;
    for (const auto& child : node) keys.push_back(child.first);
    return keys;
  }
};

TEST_F(ContentListTest, NothingCompleted) {
  const pt::wptree list = List();
  EXPECT_EQ(list.get<std::wstring>(L"active_type"), L"");
  // With no part completed there is no active type, and the preferred chain is the one to switch
  // to.
  EXPECT_EQ(list.get<std::wstring>(L"switch_to_type"), L"f9");
  EXPECT_EQ(list.get<std::wstring>(L"force_completed"), L"false");
  EXPECT_EQ(Keys(list), (std::vector<std::wstring>{L"active_type", L"switch_to_type", L"is_wow64", L"force_completed",
                                                   L"logo_overlay", L"content_type"}));
  EXPECT_EQ(Keys(list.get_child(L"content_type")), (std::vector<std::wstring>{L"f0", L"f9", L"h13"}));
  EXPECT_EQ(list.get<std::wstring>(L"logo_overlay.key"), L"");
  EXPECT_EQ(list.get<std::wstring>(L"logo_overlay.text"), L"");
  const pt::wptree& h13 = list.get_child(L"content_type").get_child(L"h13");
  EXPECT_EQ(h13.get<std::wstring>(L"selectable"), L"true");
  EXPECT_EQ(h13.get<std::wstring>(L"ready"), L"false");
  EXPECT_EQ(h13.get<std::wstring>(L"name"), L"High");
  // Pins the number of fields per type, so adding or dropping one shows up here.
  EXPECT_EQ(Keys(h13).size(), 13u);
}

TEST_F(ContentListTest, AnIntermediateTypeInInstallMode) {
  Config()->settings.SetInstallModeEnabled(true);
  Complete({L"launcher", L"client", L"locale"});
  const pt::wptree list = List();
  // f9 still lacks sdcontent, but in install mode the completed locale part already makes a usable
  // type. It gets a generated name, and f9 stays the one to switch to.
  EXPECT_EQ(list.get<std::wstring>(L"active_type"), L"subchain_f9_locale");
  EXPECT_EQ(list.get<std::wstring>(L"switch_to_type"), L"f9");
  // The intermediate type comes after the real chains. It is ready but cannot be selected.
  EXPECT_EQ(Keys(list.get_child(L"content_type")),
            (std::vector<std::wstring>{L"f0", L"f9", L"h13", L"subchain_f9_locale"}));
  const pt::wptree& sub = list.get_child(L"content_type").get_child(L"subchain_f9_locale");
  EXPECT_EQ(sub.get<std::wstring>(L"selectable"), L"false");
  EXPECT_EQ(sub.get<std::wstring>(L"ready"), L"true");
}

TEST_F(ContentListTest, ACompletedChainAndALogo) {
  Complete({L"launcher", L"client", L"locale", L"sdcontent"});
  pt::wptree list = List();
  EXPECT_EQ(list.get<std::wstring>(L"active_type"), L"f9");
  // Once the last part is done, f9 itself is active and nothing is left to switch to.
  EXPECT_EQ(list.get<std::wstring>(L"switch_to_type"), L"");
  EXPECT_EQ(list.get_child(L"content_type").get<std::wstring>(L"f9.ready"), L"true");

  Config()->GetContent().SetPreferredChain(L"h13", false, false);
  list = List();
  // The overlay follows the newly preferred chain, whose target is high, while f9 is the completed
  // one.
  EXPECT_EQ(list.get<std::wstring>(L"logo_overlay.key"), L"high");
  EXPECT_EQ(list.get<std::wstring>(L"logo_overlay.text"), L"High");
}

TEST_F(ContentListTest, NoAvailableChainAtAll) {
  auto empty = std::make_shared<utils::LauncherInfo>();
  utils::LauncherInfoSingle::Instance()->Assign(empty);
  // The flag depends on the machine running the test, so the expected text is built from the same
  // system query.
  const String wow64 = platform::IsOperatingSystem64Bit() ? L"true" : L"false";
  // Compared as raw text to pin the empty form: with no chains, content_type is an empty string,
  // not an object.
  EXPECT_EQ(Config()->GetContent().GetContentListJson(),
            L"{\"content\":{\"active_type\":\"\",\"switch_to_type\":\"\",\"is_wow64\":\"" + wow64 +
                L"\",\"force_completed\":\"false\",\"logo_overlay\":{\"key\":\"\",\"text\":\"\",\"tooltip_title\":\"\","
                L"\"tooltip_paragraph\":\"\"},\"content_type\":\"\"}}\n");
}

TEST_F(ContentListTest, NamesThatLookLikeScriptStayStrings) {
  // The XML reader turns the entities into real quotes, so the chain's name becomes c, a
  // backslash, a quote, a dot and d. Those characters would break the JSON if written unescaped.
  testing::WriteBytes(folder_ / "chains.xml",
                      "<protocol><parts><part name=\"p\" system=\"1\"/></parts><app_types><app_type name=\"i\" "
                      "initial=\"1\"/><app_type name=\"t&quot;);x(\"/></app_types><targets><target "
                      "name=\"t&quot;);x(\"/></targets><chains><chain name=\"c\\&quot;.d\" target=\"t&quot;);x(\" "
                      "default=\"1\"><part name=\"p\"/></chain></chains></protocol>");
  auto fresh = std::make_shared<utils::LauncherInfo>();
  fresh->GetContent().LoadChains(String((folder_ / "chains.xml").c_str()));
  fresh->GetContent().ApplySupportedChains({}, L"");
  utils::LauncherInfoSingle::Instance()->Assign(fresh);
  const pt::wptree list = List();
  // Compares keys instead of looking the name up by path, because a property tree path would split
  // it at the dot.
  EXPECT_EQ(Keys(list.get_child(L"content_type")), std::vector<std::wstring>{L"c\\\".d"});
  EXPECT_EQ(list.get<std::wstring>(L"switch_to_type"), L"c\\\".d");
}

}  // namespace
}  // namespace zm
