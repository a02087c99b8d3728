/*
 * Tests the table of translated texts and start pages that LocalizedResources loads from an XML
 * resource. One group reads the built-in document through a shared table and checks its contents,
 * including every translation; the other publishes small documents of its own to pin down the
 * loading rules. A lookup first tries the requested language by its own code and then the fallback
 * by its sub-language codes. LoadFromUrl returns 1 on success and 0 on a fault, and a table must
 * be loaded before it is asked for anything.
 */
#include "Base/Xml/LocalizedResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Base/Xml/XmlDocument.h"
#include "Platform/Resources/Resources.h"

namespace zm::utils {
namespace {

const wchar_t kBuiltIn[] = L"res://SorvoLauncher/htm/global/data/localized/launcher_res.xml";

// Registers a document as a resource of its own and gives its address.
String Publish(const std::string& xml) {
  // The registered entry points into these strings, so they have to live as long as the program
  // does. A deque leaves existing elements in place when it grows; a vector could move them and
  // leave the pointers dangling.
  static std::deque<std::string> texts;
  static std::deque<std::string> names;
  static std::deque<platform::ResourceEntry> entries;
  texts.push_back(xml);
  // The number is taken before the name is added, so the first document is document0.xml and names
  // do not repeat.
  names.push_back("test/localized/document" + std::to_string(names.size()) + ".xml");
  entries.push_back(
      {names.back().c_str(), reinterpret_cast<const unsigned char*>(texts.back().data()), texts.back().size()});
  platform::RegisterResources(&entries.back(), 1);
  return L"res://Test/htm/" + String(names.back().c_str());
}

// Values are inserted as they are, without escaping, so the caller can pass markup but must escape
// plain text itself. The html element is always written, even when empty.
std::string Language(const std::string& lang, const std::string& sublangs, const std::string& html) {
  return "<item><lang>" + lang + "</lang><sublangs>" + sublangs + "</sublangs><html>" + html + "</html></item>";
}

std::string Document(const std::string& languages, const std::string& strings) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><localization><resources>" + languages + "</resources><strings>" +
         strings + "</strings></localization>";
}

// English has two sub-languages and German one, which lets tests name a text by en-US and still
// expect it under en.
const std::string kTwoLanguages =
    Language("en", "en,en-US", "en/launcher.htm") + Language("de", "de", "de/launcher.htm");

// All tests of the suite share one table, so they must only read from it.
class BuiltInTableTest : public ::testing::Test {
 protected:
  // A table loads once; every run of the suite gets its own.
  static void SetUpTestSuite() {
    table_ = std::make_unique<LocalizedResources>();
    ASSERT_EQ(table_->LoadFromUrl(kBuiltIn), 1);
  }
  static void TearDownTestSuite() { table_.reset(); }
  static std::unique_ptr<LocalizedResources> table_;
};
std::unique_ptr<LocalizedResources> BuiltInTableTest::table_;

TEST_F(BuiltInTableTest, TheLanguageIsALanguageCodeAndTheFallbackAnySubLanguage) {
  // The three calls show the order: de is a language code and answers at once; en-GB is not taken
  // as one, so the German fallback answers; en-US works as a fallback because sub-languages are
  // searched there.
  EXPECT_STREQ(table_->GetString(L"ERROR_TITLE", L"de", L"en"), L"Fehler.");
  EXPECT_STREQ(table_->GetString(L"ERROR_TITLE", L"en-GB", L"de"), L"Fehler.");
  EXPECT_STREQ(table_->GetString(L"ERROR_TITLE", L"unknown", L"en-US"), L"Error.");
  EXPECT_STREQ(table_->GetString(L"WARNING_TITLE", L"ru", L"en"), L"Предупреждение.");
  EXPECT_TRUE(table_->HasString(L"ERROR_TITLE", L"unknown", L"au"));
  EXPECT_FALSE(table_->HasString(L"ERROR_TITLE", L"unknown", L"unknown"));
}

TEST_F(BuiltInTableTest, AMissingKeyComesBackAsTheVeryKey) {
  const wchar_t* key = L"NO_SUCH_KEY";
  // This compares pointers, not texts: the caller gets its own key back, and the result is valid
  // only as long as that key is.
  EXPECT_EQ(table_->GetString(key, L"en", L"en"), key);
  EXPECT_FALSE(table_->HasString(key, L"en", L"en"));
}

TEST_F(BuiltInTableTest, StartPagesFollowTheSameTwoSteps) {
  // The page is found by the language code alone, as the fallback xx would find nothing.
  EXPECT_STREQ(table_->GetHtmlFolder(L"pt_br", L"xx"), L"pt_BR/launcher.htm");
  EXPECT_STREQ(table_->GetHtmlFolder(L"unknown", L"en"), L"en/launcher.htm");
  EXPECT_STREQ(table_->GetHtmlFolder(L"unknown", L"zh-HK"), L"zh_TW/launcher.htm");
  EXPECT_EQ(table_->GetHtmlFolder(L"unknown", L"unknown"), nullptr);
}

TEST_F(BuiltInTableTest, ACodeListedTwiceBelongsToTheFirstLanguage) {
  // The assertion stops the test before the next line would read through a null pointer.
  ASSERT_NE(table_->FindSubLanguage(L"zh-SG"), nullptr);
  EXPECT_EQ(table_->FindSubLanguage(L"zh-SG")->lang, L"zh_sg");
  EXPECT_TRUE(table_->IsKnownLanguage(L"zh_tw"));
  EXPECT_FALSE(table_->IsKnownLanguage(L"zh-TW"));
}

TEST_F(BuiltInTableTest, EveryKeyHasATextInEveryLanguage) {
  xml::Document document;
  ASSERT_TRUE(document.Parse(platform::FindResource("GLOBAL/DATA/LOCALIZED/LAUNCHER_RES.XML").Text()));
  const auto languages = document.AsNode().SelectNodes("/localization/resources/item/lang");
  const auto keys = document.AsNode().SelectNodes("/localization/strings/item");
  EXPECT_EQ(languages.size(), 40u);
  EXPECT_EQ(keys.size(), 155u);
  for (const xml::Node& key : keys) {
    // There is one text more than there are languages, so this count alone does not prove that
    // each language is covered; the loop below asks for them one by one.
    EXPECT_EQ(key.SelectNodes("text").size(), 41u) << key.Attribute("id").ToUtf8();
    for (const xml::Node& language : languages) {
      // With none as the fallback, a gap in the language itself shows up instead of being filled
      // from another one.
      EXPECT_TRUE(table_->HasString(key.Attribute("id").c_str(), language.AllText().c_str(), L"none"))
          << key.Attribute("id").ToUtf8() << " " << language.AllText().ToUtf8();
    }
  }
}

// The format markers of a text, sorted: "%s", "%d", "%.1f", "%%" and "<BR>".
std::vector<std::wstring> FormatMarkers(const String& text) {
  std::vector<std::wstring> markers;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A percent sign at the very end has nothing after it and is not recorded.
    if (text[at] == L'%' && at + 1 < text.size()) {
      std::size_t end = at + 1;
      // Only a precision is looked for between the percent sign and the letter, so "%.1f" is
      // recorded whole, while a marker with a width such as "%5d" is not recorded.
      if (text[end] == L'.') {
        ++end;
        while (end < text.size() && std::iswdigit(text[end])) ++end;
      }
      if (end < text.size() && std::wcschr(L"sdfS%", text[end])) {
        markers.push_back(text.substr(at, end - at + 1));
        // Jumping to the last character of the marker keeps the second sign of "%%" from starting
        // another one.
        at = end;
      }
    } else if (text.compare(at, 4, L"<BR>") == 0 || text.compare(at, 4, L"<br>") == 0) {
      // Both spellings are recorded alike, so a translation may use either.
      markers.push_back(L"<BR>");
    }
  }
  // After sorting, only the kinds and numbers of markers are compared, not their places in the
  // sentence.
  std::sort(markers.begin(), markers.end());
  return markers;
}

// Every language says every text in its own words, with the markers the
// callers fill, as English has them (the tray's table has its own test).
TEST_F(BuiltInTableTest, EveryLanguageTranslatesEveryTextKeepingItsMarkers) {
  xml::Document document;
  ASSERT_TRUE(document.Parse(platform::FindResource("GLOBAL/DATA/LOCALIZED/LAUNCHER_RES.XML").Text()));
  const auto keys = document.AsNode().SelectNodes("/localization/strings/item");
  for (const String& language : table_->LanguageCodes()) {
    // English is the measure, and compared with itself every text would count as untranslated.
    if (language == L"en") continue;
    std::size_t asEnglish = 0;
    for (const xml::Node& key : keys) {
      const String id = key.Attribute("id");
      const String english = table_->GetString(id.c_str(), L"en", L"none");
      const String own = table_->GetString(id.c_str(), language.c_str(), L"none");
      // The markers must agree because callers pass the same arguments whatever the language; a
      // differing conversion could make the format fail and give an empty text.
      EXPECT_EQ(FormatMarkers(own), FormatMarkers(english)) << language.ToUtf8() << " " << id.ToUtf8() << ": " << own.ToUtf8();
      if (own == english) ++asEnglish;
    }
    // Names, units and short marks read alike; sentences do not.
    EXPECT_LT(asEnglish * 3, keys.size()) << language.ToUtf8() << ": " << asEnglish << " texts in English";
  }
}

TEST_F(BuiltInTableTest, TextsKeepThePlaceholdersTheirCallersFill) {
  // The table is a static member, so the lambda needs no capture.
  const auto text = [](const wchar_t* key) { return table_->GetString(key, L"en", L"en"); };
  EXPECT_EQ(String::Format(text(L"APP_ERROR_CREATE_LOG_FILE"), L"SorvoLauncher.log"),
            L"Unable to create log file \"SorvoLauncher.log\".");
  EXPECT_EQ(String::Format(text(L"APP_ERROR_SAVE_CONFIG_FILE"), L"x"), L"Unable to save config file: x");
  EXPECT_EQ(String::Format(text(L"APP_ERROR_CLIENT_NOT_FOUND"), L"sorvo.exe"),
            L"Unable to launch the game. File \"sorvo.exe\" is missing.");
  EXPECT_EQ(String::Format(text(L"APP_ERROR_DISK_FULL1"), L"/"), L"Not enough space on disk \"/\".");
  EXPECT_EQ(String::Format(text(L"APP_ERROR_DISK_FULL2_GB"), 1.5), L"1.50 GB required.");
  EXPECT_EQ(String::Format(text(L"APP_ERROR_DISK_FULL2_MB"), 2.0), L"2.00 MB required.");
  EXPECT_EQ(String::Format(text(L"APP_ERROR_DISK_FULL2_KB"), 0.25), L"0.25 KB required.");
  EXPECT_EQ(String::Format(text(L"APP_WARNING_ALREADY_STARTED"), text(L"SORVO_APP_TITLE")),
            L"Application \"Sorvo\" is started.");
  EXPECT_EQ(String::Format(text(L"UPDATE_STATE_MIGRATION_TO_ZMC_REQUIRED"), L"Sorvo"),
            L"Velmora Game Center should be installed to play Sorvo");
  // 1.25 is exactly representable, so one decimal is a tie, and it goes to the even digit: 1.2.
  EXPECT_EQ(String::Format(text(L"UPDATE_PROGRESS_STATS"), 1.25, 10.0), L"1.2 / 10.0 MB");
  EXPECT_EQ(String::Format(text(L"UPDATE_PROGRESS_SPEED_KBS"), 512.0), L"512.0 KB/s");
  EXPECT_EQ(String::Format(text(L"UPDATE_PROGRESS_SPEED_MBS"), 1.5), L"1.5 MB/s");
  EXPECT_EQ(String::Format(text(L"UPDATE_PROGRESS_SPEED_INT_KBS"), 256), L"256 KB/s");
  EXPECT_EQ(String::Format(text(L"UPDATE_PROGRESS_SPEED_INT_MBS"), 5), L"5 MB/s");
  EXPECT_EQ(String::Format(text(L"UPDATE_PROGRESS_TIMER"), 42), L"42 s");
  // Both stage texts are formatted once more with the percent after joining the title.
  const String unpack =
      String::Format(L"%s %s", text(L"UPDATE_TARGET_PART_CLIENT"), text(L"UPDATE_TARGET_STATE_UNPACK_PROGRESS"));
  // Text inserted through %s is not scanned for markers, so the number and percent markers of the
  // unpack text survive the first pass and are filled by the second.
  EXPECT_EQ(String::Format(unpack.c_str(), 40), L"Game client update: unpacking updates... 40%");
  const String clear =
      String::Format(L"%s %s", text(L"UPDATE_TARGET_CLEAR"), text(L"UPDATE_TARGET_STATE_CLEAR_PROGRESS"));
  // This text has no marker to fill; the surplus argument is ignored and the text comes back
  // unchanged.
  EXPECT_EQ(String::Format(clear.c_str(), 40), clear);
}

TEST(LocalizedResourcesTest, TheLastTextOfAKeyAndLanguageWins) {
  LocalizedResources table;
  ASSERT_EQ(
      table.LoadFromUrl(
          Publish(Document(
                      Language("ru", "ru,ru-RU", "ru/launcher.htm"),
                      "<item id=\"K\"><text xml:lang=\"ru\">first</text><text xml:lang=\"ru-RU\">second</text></item>"))
              .c_str()),
      1);
  // Both texts belong to ru, one by its code and one by the sub-language ru-RU, so they share one
  // place and the later replaces the earlier.
  EXPECT_STREQ(table.GetString(L"K", L"ru", L"ru"), L"second");
}

TEST(LocalizedResourcesTest, UnknownLanguagesAndEmptyTextsAreSkipped) {
  LocalizedResources table;
  ASSERT_EQ(table.LoadFromUrl(Publish(Document(kTwoLanguages,
                                               "<item id=\"A\"><text xml:lang=\"xx\">lost</text></item>"
                                               "<item id=\"B\"><text xml:lang=\"de\"></text>"
                                               "<text xml:lang=\"en-US\"> spaced </text></item>"))
                                  .c_str()),
            1);
  // A text in an unlisted language is dropped without failing the load.
  EXPECT_FALSE(table.HasString(L"A", L"en", L"xx"));
  // The empty German text is not stored, which lets the next lookup fall back to English. Blanks
  // around a stored text are kept.
  EXPECT_FALSE(table.HasString(L"B", L"de", L"de"));
  EXPECT_STREQ(table.GetString(L"B", L"de", L"en"), L" spaced ");
}

TEST(LocalizedResourcesTest, BlanksInASubLanguageListBecomePartOfTheCodes) {
  LocalizedResources table;
  ASSERT_EQ(table.LoadFromUrl(Publish(Document(Language("fr", "fr, fr-FR;fr-CA", ""), "")).c_str()), 1);
  // Comma and semicolon separate codes but a blank does not: "fr, fr-FR;fr-CA" gives "fr", "
  // fr-FR" and "fr-CA", so only the code with its leading blank is found.
  EXPECT_EQ(table.FindSubLanguage(L"fr-FR"), nullptr);
  EXPECT_NE(table.FindSubLanguage(L" fr-FR"), nullptr);
  EXPECT_NE(table.FindSubLanguage(L"fr-CA"), nullptr);
  // The language itself is known here, but its empty html element counts as no page.
  EXPECT_EQ(table.GetHtmlFolder(L"fr", L"fr"), nullptr);
}

TEST(LocalizedResourcesTest, AFaultEndsTheLoadAndKeepsWhatWasRead) {
  LocalizedResources table;
  // The German item has no html element. Loading stops there: English was already stored, and
  // French is never reached although its item is sound.
  const std::string languages = Language("en", "en", "en/launcher.htm") +
                                "<item><lang>de</lang><sublangs>de</sublangs></item>" +
                                Language("fr", "fr", "fr/launcher.htm");
  EXPECT_EQ(table.LoadFromUrl(Publish(Document(languages, "")).c_str()), 0);
  EXPECT_TRUE(table.IsKnownLanguage(L"en"));
  EXPECT_FALSE(table.IsKnownLanguage(L"de"));
  EXPECT_FALSE(table.IsKnownLanguage(L"fr"));
}

TEST(LocalizedResourcesTest, MalformedDocumentsFailTheLoad) {
  const struct {
    const char* name;
    std::string xml;
  } cases[] = {
      {"lang missing", Document("<item><sublangs>en</sublangs><html/></item>", "")},
      {"lang empty", Document(Language("", "en", ""), "")},
      {"sublangs missing", Document("<item><lang>en</lang><html/></item>", "")},
      {"lang repeated", Document(Language("en", "en", "") + Language("en", "en-US", ""), "")},
      {"no sub-language", Document(Language("en", "", "en/launcher.htm"), "")},
      {"no language", Document("", "")},
      {"item without id", Document(kTwoLanguages, "<item><text xml:lang=\"en\">x</text></item>")},
      {"empty id", Document(kTwoLanguages, "<item id=\"\"><text xml:lang=\"en\">x</text></item>")},
      {"text without language", Document(kTwoLanguages, "<item id=\"K\"><text>x</text></item>")},
      {"text with empty language", Document(kTwoLanguages, "<item id=\"K\"><text xml:lang=\"\">x</text></item>")},
      {"not XML", "<localization><resources>"},
  };
  // Each case gets its own table, because a failed load keeps what it had read before the fault.
  for (const auto& c : cases) {
    LocalizedResources table;
    EXPECT_EQ(table.LoadFromUrl(Publish(c.xml).c_str()), 0) << c.name;
  }
  LocalizedResources table;
  // An unregistered name, an address that is not a resource and a null address all end in the same
  // 0, without an exception.
  EXPECT_EQ(table.LoadFromUrl(L"res://Test/htm/test/localized/none.xml"), 0);
  EXPECT_EQ(table.LoadFromUrl(L"file:///etc/hostname"), 0);
  EXPECT_EQ(table.LoadFromUrl(nullptr), 0);
}

}  // namespace
}  // namespace zm::utils
