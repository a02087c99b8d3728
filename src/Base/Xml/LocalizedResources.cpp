/*
 * Loads languages and their texts from one XML resource, then answers lookups by key and language
 * code. Loading takes two passes: the first creates the languages and maps their listed codes to
 * them, the second files each text under the language its code maps to, so the order matters.
 * Lookups try the exact language first and the fallback code second. Returned pointers refer to
 * the table's own storage or to the caller's key, and no lock is taken, so loading must end before
 * other threads read.
 */
#include "Base/Xml/LocalizedResources.h"

#include "Base/Errors/Exception.h"
#include "Base/Xml/XmlDocument.h"
#include "Platform/Resources/ResourceUrl.h"

namespace zm::utils {
namespace {

const wchar_t kSubLanguageSeparators[] = L"|.:,;";

[[noreturn]] void Fail() { ZM_THROW_USR(L"Inner error!"); }

// A missing child fails the load, while an empty one gives empty text and leaves the decision to
// the caller.
String RequiredChildText(const xml::Node& item, const char* name) {
  const xml::Node child = item.SelectSingleNode(name);
  if (!child) Fail();
  return child.AllText();
}

// Serves both maps: &* turns the owning unique_ptr of one and the raw pointer of the other into
// the same Language pointer.
template <typename Map>
auto Lookup(const Map& map, const wchar_t* code) -> decltype(&*map.begin()->second) {
  if (!code) return nullptr;
  const auto entry = map.find(code);
  return entry == map.end() ? nullptr : &*entry->second;
}

}  // namespace

LocalizedResources& LocalizedResources::Instance() {
  static LocalizedResources table;
  return table;
}

LocalizedResources::LocalizedResources() = default;
LocalizedResources::~LocalizedResources() = default;

std::int32_t LocalizedResources::LoadFromUrl(const wchar_t* url) {
  try {
    pvt_Load(url);
    return 1;
  } catch (const Exception&) {
    return 0;
  }
}

void LocalizedResources::pvt_Load(const wchar_t* url) {
  const platform::Resource resource = platform::FindResourceByUrl(String(url).ToUtf8());
  xml::Document document;
  if (!resource || !document.Parse(resource.Text())) Fail();

  for (const xml::Node& item : document.AsNode().SelectNodes("/localization/resources/item")) {
    const String code = RequiredChildText(item, "lang");
    if (code.empty()) Fail();
    const String html = RequiredChildText(item, "html");
    const String subLanguages = RequiredChildText(item, "sublangs");
    // Nothing is rolled back on a fault, so loading the same languages again fails here at the
    // first code already present.
    if (languages_.count(code)) Fail();
    auto language = std::make_unique<Language>();
    language->lang = code;
    language->html = html;
    // Taken before the move empties the unique_ptr. The Language keeps its heap address, so the
    // sub-language entries stay valid.
    Language* entry = language.get();
    languages_.emplace(code, std::move(language));
    // With "en|en-gb" both codes lead to this entry. The language's own code gets texts only if it
    // is listed here too, since the second pass searches subLanguages_ alone.
    std::size_t position = 0;
    // A code listed twice stays with the language listed first.
    for (String token = subLanguages.Tokenize(kSubLanguageSeparators, position); !token.empty();
         token = subLanguages.Tokenize(kSubLanguageSeparators, position)) {
      subLanguages_.emplace(token, entry);
    }
  }
  if (subLanguages_.empty()) Fail();

  for (const xml::Node& item : document.AsNode().SelectNodes("/localization/strings/item")) {
    if (!item.HasAttribute("id")) Fail();
    const String key = item.Attribute("id");
    if (key.empty()) Fail();
    for (const xml::Node& text : item.SelectNodes("text")) {
      const String code = text.Attribute("xml:lang");
      if (code.empty()) Fail();
      const auto language = subLanguages_.find(code);
      // A text in an unlisted language is skipped and does not fail the load.
      if (language == subLanguages_.end()) continue;
      String value = text.AllText();
      // An empty text is not stored, so it can't hide the fallback's text.
      if (value.empty()) continue;
      // The last text of a key and language in document order wins.
      language->second->texts[key] = std::move(value);
    }
  }
}

const LocalizedResources::Language* LocalizedResources::FindLanguage(const wchar_t* code) const {
  return Lookup(languages_, code);
}

const LocalizedResources::Language* LocalizedResources::FindSubLanguage(const wchar_t* code) const {
  return Lookup(subLanguages_, code);
}

const String* LocalizedResources::pvt_Find(const wchar_t* key, const wchar_t* language, const wchar_t* fallback) const {
  if (!key) return nullptr;
  // The language is looked up among language codes only, the fallback among
  // every sub-language code.
  for (const Language* entry : {FindLanguage(language), FindSubLanguage(fallback)}) {
    // A null or unknown code gives a null entry, and the search goes on with the next one.
    if (!entry) continue;
    const auto text = entry->texts.find(key);
    if (text != entry->texts.end()) return &text->second;
  }
  return nullptr;
}

const wchar_t* LocalizedResources::GetString(const wchar_t* key, const wchar_t* language,
                                             const wchar_t* fallback) const {
  const String* text = pvt_Find(key, language, fallback);
  // A null key finds nothing and so comes back as null.
  return text ? text->c_str() : key;
}

bool LocalizedResources::HasString(const wchar_t* key, const wchar_t* language, const wchar_t* fallback) const {
  return pvt_Find(key, language, fallback) != nullptr;
}

const wchar_t* LocalizedResources::GetHtmlFolder(const wchar_t* language, const wchar_t* fallback) const {
  for (const Language* entry : {FindLanguage(language), FindSubLanguage(fallback)}) {
    // An empty start page counts as missing, so the fallback's page is tried next.
    if (entry && !entry->html.empty()) return entry->html.c_str();
  }
  return nullptr;
}

std::vector<String> LocalizedResources::LanguageCodes() const {
  std::vector<String> codes;
  for (const auto& entry : languages_) codes.emplace_back(entry.first);
  return codes;
}

}  // namespace zm::utils
