/*
 * Checks the tray's localized texts in two ways: through the lookup the program uses, with its
 * fallbacks, and by walking the XML table itself to compare all languages with English. The lookup
 * depends on the language in the process-wide settings, so each test saves and restores it.
 */
#include "Tray/Settings/TrayTexts.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "Base/Xml/LocalizedResources.h"
#include "Base/Xml/XmlDocument.h"
#include "Content/Config/LauncherInfo.h"
#include "Platform/Resources/ResourceUrl.h"
#include "support/TrayTexts.h"

namespace zm::utils {
namespace {

class TrayTextsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::LoadTrayTextsOnce(); }
  void SetUp() override { saved_ = LauncherInfoSingle::Instance()->settings.GetLang(); }
  void TearDown() override { LauncherInfoSingle::Instance()->settings.SetLang(saved_.c_str()); }
  void UseLanguage(const wchar_t* lang) { LauncherInfoSingle::Instance()->settings.SetLang(lang); }

  String saved_;
};

// With de the German text is found; a language without texts falls back to English, and an id
// without any text comes back as itself.
TEST_F(TrayTextsTest, TextsFallBackToEnglishThenToTheId) {
  EXPECT_EQ(TrayTextsUrl(L"VelmoraGameUpdater.exe"), L"res://VelmoraGameUpdater.exe/htm/data/localized/tray_res.xml");
  const LocalizedResources& texts = LocalizedResources::Instance();
  UseLanguage(L"de");
  EXPECT_EQ(GetTrayText(L"MENU_ITEM_TEXT_ABOUT"), L"Mehr erfahren");
  UseLanguage(L"unknown");
  EXPECT_EQ(GetTrayText(L"MENU_ITEM_TEXT_ABOUT"), L"Learn more");
  EXPECT_EQ(GetTrayText(L"ZMU_APP_TITLE"), L"Velmora Game Updater");
  EXPECT_EQ(GetTrayText(L"NO_SUCH_TEXT"), L"NO_SUCH_TEXT");
  // GetTrayText never shows that an id is missing, but HasString does.
  EXPECT_FALSE(texts.HasString(L"NO_SUCH_TEXT", L"de", L"en"));
  // Locale codes of a language reach it too.
  EXPECT_STREQ(texts.GetString(L"MENU_ITEM_TEXT_EXIT", L"de", L"en"), L"Beenden");
  EXPECT_EQ(texts.FindSubLanguage(L"nb-NO"), texts.FindLanguage(L"no"));
}

// Every id has a text in all 40 languages, and each keeps the placeholders
// of the English text, which callers fill; most are translated.
TEST_F(TrayTextsTest, EveryTextInEveryLanguageKeepsItsPlaceholders) {
  // Reads the table directly, since a lookup returns one text and cannot list the languages
  // present.
  const platform::Resource table =
      platform::FindResourceByUrl(TrayTextsUrl(L"VelmoraGameUpdater.exe").ToUtf8());
  ASSERT_TRUE(table);
  xml::Document document;
  ASSERT_TRUE(document.Parse(table.Text()));
  EXPECT_EQ(document.AsNode().SelectNodes("/localization/resources/item").size(), 40u);
  const std::vector<xml::Node> items = document.AsNode().SelectNodes("/localization/strings/item");
  EXPECT_EQ(items.size(), 31u);
  const std::wregex placeholder(L"%[ds]");
  auto placeholders = [&](const String& text) {
    std::wstring found;
    // Joined in order, so "%s of %d" gives "%s%d" and a translation that swaps the two fails.
    for (std::wsregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it) found += it->str();
    return found;
  };
  std::map<String, std::size_t> asEnglish;
  for (const xml::Node& item : items) {
    const String id = item.Attribute("id");
    const String english = LocalizedResources::Instance().GetString(id.c_str(), L"en", L"en");
    // A set, so a language listed twice cannot hide a missing one.
    std::set<String> languages;
    for (const xml::Node& text : item.SelectNodes("text")) {
      languages.insert(text.Attribute("xml:lang"));
      EXPECT_EQ(placeholders(text.AllText()), placeholders(english)) << id.ToUtf8();
      if (text.AllText() == english) ++asEnglish[text.Attribute("xml:lang")];
    }
    EXPECT_EQ(languages.size(), 40u) << id.ToUtf8();
  }
  // Names and short marks read alike in every language; sentences do not.
  for (const auto& [language, count] : asEnglish) {
    if (language == L"en") continue;
    // With 31 texts at most 10 may equal the English: 30 is below 31, but 33 is not.
    EXPECT_LT(count * 3, items.size()) << language.ToUtf8() << ": " << count << " texts in English";
  }
}

}  // namespace
}  // namespace zm::utils
