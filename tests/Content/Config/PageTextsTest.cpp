/*
 * Checks the texts and markup prepared for the launcher's pages: the launch type list, the lookup
 * of localised keys and the customer support link. The fixture loads the built-in texts and
 * selects English on the shared configuration, so expected strings can be written out literally.
 * The link test feeds in a hostile URL to show that escaping holds across script, attribute and
 * element.
 */
#include <gtest/gtest.h>

#include "Content/Config/LauncherInfo.h"
#include "Base/Text/MarkupEscape.h"
#include "Content/ContentTexts.h"
#include "support/GlobalConfig.h"
#include "support/LocalizedTexts.h"

namespace zm::utils {
namespace {

class PageTextsTest : public testing::GlobalConfigTest {
 protected:
  void SetUp() override {
    GlobalConfigTest::SetUp();
    testing::LoadBuiltInTexts();
    Config()->settings.SetLang(L"en");
  }
};

TEST_F(PageTextsTest, LaunchTypeList) {
  Config()->GetLaunchTypes().SetSupported({L"safe", L"reset_graphics"});
  // The default type belongs to the supported set but is left out of the page's list. A type
  // without a paragraph text still gets the field, as an empty string.
  EXPECT_EQ(Config()->GetLaunchTypes().BuildUiList(),
            L"{\"launch_types\":{\"safe\":{\"description_heading\":\"Launch the game in safe mode\","
            L"\"description_paragraph\":\"with disabled game client mods\"},\"reset_graphics\":{"
            L"\"description_heading\":\"Launch the game with reset graphic settings\",\"description_paragraph\":\"\"}}}");
  Config()->GetLaunchTypes().SetSupported({L"safe"});
  const String onlySafe = Config()->GetLaunchTypes().BuildUiList();
  EXPECT_NE(onlySafe.find(L"\"safe\""), String::npos);
  EXPECT_EQ(onlySafe.find(L"reset_graphics"), String::npos);
  EXPECT_EQ(onlySafe.find(L"\"default\""), String::npos);
  // The key is built from the name in capitals with the underscore dropped.
  EXPECT_EQ(LaunchTypes::GetHeadingKey(L"reset_graphics"), L"LAUNCH_TYPE_DESCRIPTION_HEADING_RESETGRAPHICS");
  EXPECT_EQ(LaunchTypes::GetParagraphKey(L"turbo"), L"");
}

TEST_F(PageTextsTest, ContentTextKeys) {
  EXPECT_EQ(GetContentTargetShortNameKey(L"h13", L"high"), L"CONTENT_TARGET_SHORTNAME_HIGH");
  EXPECT_EQ(GetContentTargetShortNameKey(L"f0", L"full"), L"");
  SelectChain(L"f0");
  EXPECT_EQ(GetChainTargetShortName(L"f0"), nullptr);
  EXPECT_STREQ(GetUpdateTargetPartText(L"client"), L"Game client update:");
  EXPECT_EQ(GetUpdateTargetPartText(L"nothing"), nullptr);
  // Of the three names, client supplies the match, and the other two do not prevent it.
  EXPECT_EQ(FindLocalizedKey(L"UPDATE_TARGET_PART", {L"client", L"sorvo", L"f0"}), L"UPDATE_TARGET_PART_CLIENT");
}

TEST_F(PageTextsTest, CustomerSupportLinkIsEscaped) {
  EXPECT_FALSE(LauncherInfo::GetCustomerSupportLink(2).has_value());
  Config()->Fields().customerSupportServiceUrl = L"https://support.example/ask?a=1&b=2";
  // Even with a URL set, kinds outside 1 to 3 give no link.
  for (int kind : {0, 4}) EXPECT_FALSE(LauncherInfo::GetCustomerSupportLink(kind).has_value());
  // The ampersand becomes a script escape, because the URL sits in a string literal inside the
  // onclick attribute.
  EXPECT_EQ(LauncherInfo::GetCustomerSupportLink(1).value(),
            L"<a class=\"customer_support_link\" href=\"javascript: void(0);\" "
            L"onclick=\"cmd_onNavigate('https://support.example/ask?a=1\\u0026b=2')\">Fix a problem</a>");
  // A URL that tries to leave the string, the attribute or the element stays inside.
  Config()->Fields().customerSupportServiceUrl = L"x');alert(1);//\"><script>";
  const String link = LauncherInfo::GetCustomerSupportLink(3).value();
  // The link's own call ends in a quote, a bracket and then the attribute's closing quote, so this
  // sequence could come only from the URL.
  EXPECT_EQ(link.find(L"');"), String::npos);
  EXPECT_EQ(link.find(L"<script>"), String::npos);
  EXPECT_EQ(link.find(L"\"><"), String::npos);
  EXPECT_EQ(EscapeHtml(L"a<b>&\"'"), L"a&lt;b&gt;&amp;&quot;&#39;");
}

}  // namespace
}  // namespace zm::utils
