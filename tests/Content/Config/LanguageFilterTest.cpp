/*
 * Checks how the list of supported languages and the chosen language are brought in line with the
 * languages the localised texts know. Filter sets both directly in the configuration, runs
 * FilterLangs and leaves the outcome to be read through Supported and Lang. When no usable choice
 * is left, the language comes from the system locale, whose name parsing is tested separately at
 * the end.
 */
#include <gtest/gtest.h>

#include "Content/Config/LauncherInfo.h"
#include "Base/Xml/LocalizedResources.h"
#include "Platform/Text/UserLocale.h"
#include "support/GlobalConfig.h"
#include "support/LocalizedTexts.h"
#include "support/ScopedEnvironment.h"

namespace zm::utils {
namespace {

class LanguageFilterTest : public testing::GlobalConfigTest {
 protected:
  void SetUp() override {
    GlobalConfigTest::SetUp();
    testing::LoadBuiltInTexts();
    // Gives each part a recognisable version, so that a reset to "unknown" can be noticed.
    for (const wchar_t* part : {L"content", L"locale", L"client"}) Config()->SetPartVersion(part, L"7");
  }
  void Filter(std::vector<String> supported, const wchar_t* lang) {
    Config()->Fields().supportedLangs = std::move(supported);
    Config()->settings.SetLang(lang);
    log_.Clear();
    Config()->FilterLangs(L"SorvoLauncher.cfg");
  }
  std::vector<String> Supported() { return Config()->Fields().supportedLangs; }
  String Lang() { return Config()->settings.GetLang(); }
  // Replacing the language invalidates the installed versions of the language-dependent parts;
  // client does not depend on it and keeps 7.
  bool VersionsForgotten() {
    return Config()->GetPartVersion(L"locale") == L"unknown" && Config()->GetPartVersion(L"content") == L"unknown" &&
           Config()->GetPartVersion(L"client") == L"7";
  }
};

TEST_F(LanguageFilterTest, UnknownCodesAreDroppedAndTheLanguageKept) {
  Filter({L"ru", L"yy", L"de", L"xx"}, L"de");
  EXPECT_EQ(Supported(), (std::vector<String>{L"ru", L"de"}));
  // The warning lists the dropped codes sorted, xx before yy, while the remaining list keeps its
  // input order.
  EXPECT_TRUE(log_.Has(L"WARNING:\tValue(s) 'xx, yy' in tag /info/supported_content_langs of SorvoLauncher.cfg "
                       L"unknown\r\n"));
  EXPECT_EQ(Lang(), L"de");
  EXPECT_EQ(Config()->GetPartVersion(L"locale"), L"7");

  // Codes are case-sensitive, so "EN" is dropped as unknown.
  Filter({L"EN", L"ru"}, L"ru");
  EXPECT_EQ(Supported(), std::vector<String>{L"ru"});
}

TEST_F(LanguageFilterTest, AMissingOrUnsupportedLanguageIsReplaced) {
  // "unknown" means no language was chosen, so the first supported one is taken without a warning,
  // unlike "fr" below.
  Filter({L"de", L"ru"}, L"unknown");
  EXPECT_EQ(Lang(), L"de");
  EXPECT_EQ(log_.Count(L"WARNING:"), 0);
  EXPECT_TRUE(VersionsForgotten());

  Filter({L"de", L"ru"}, L"fr");
  EXPECT_TRUE(log_.Has(L"WARNING:\tValue 'fr' of content_lang is not found in supported langs\r\n"));
  EXPECT_EQ(Lang(), L"de");

  // An empty list stands for no restriction and is filled with the 40 known languages.
  Filter({}, L"de");
  EXPECT_EQ(Lang(), L"de");
  EXPECT_EQ(Supported().size(), 40u);
}

TEST_F(LanguageFilterTest, TheSystemsLanguageWhenNoneIsLeft) {
  // System codes are mapped to those of the texts: nb to no, any other Chinese variant such as
  // zh_CN to zh_tw, and the neutral C locale to en.
  const struct {
    const char* locale;
    const wchar_t* lang;
  } cases[] = {{"nb_NO.UTF-8", L"no"}, {"pt_BR.UTF-8", L"pt"}, {"zh_CN.UTF-8", L"zh_tw"}, {"C", L"en"},
               {"de_AT", L"de"}};
  for (const auto& c : cases) {
    // LC_ALL overrides the other locale variables, so the result does not depend on the machine's
    // settings.
    testing::ScopedEnvironment locale("LC_ALL", c.locale);
    Filter({}, L"unknown");
    EXPECT_EQ(Lang(), c.lang) << c.locale;
    ASSERT_EQ(Supported().size(), 40u);
    // The chosen language is moved to the front of the full list.
    EXPECT_EQ(Supported().front(), c.lang) << c.locale;
  }
}

TEST(UserLocaleTest, LocaleNames) {
  // Parsing only splits the name: encoding and modifier are cut off, and "nb" stays "nb" because
  // mapping it to "no" is a later step.
  const struct {
    const char* name;
    const char* language;
    const char* country;
  } cases[] = {{"nb_NO.UTF-8", "nb", "NO"}, {"de", "de", ""}, {"C", "", ""}, {"POSIX", "", ""},
               {"sr_RS@latin", "sr", "RS"}, {"", "", ""}, {"C.UTF-8", "", ""}};
  for (const auto& c : cases) {
    const platform::UserLocale locale = platform::ParseLocaleName(c.name);
    EXPECT_EQ(locale.language, c.language) << c.name;
    EXPECT_EQ(locale.country, c.country) << c.name;
  }
}

}  // namespace
}  // namespace zm::utils
