#pragma once
// The process-wide table of localised texts: texts by key and language, the
// languages the launcher supports, the other codes that count as each of
// them, and each language's start page. Filled once during start-up from a
// built-in XML document, read without a lock afterwards.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/Text/String.h"

namespace zm::utils {

class LocalizedResources {
 public:
  struct Language {
    String lang;
    // Start page relative to the folder of localised pages; may be empty.
    String html;
    std::map<std::wstring, String> texts;
  };

  static LocalizedResources& Instance();

  LocalizedResources();
  ~LocalizedResources();
  LocalizedResources(const LocalizedResources&) = delete;
  LocalizedResources& operator=(const LocalizedResources&) = delete;

  // 1 when the whole document was read, 0 on any fault; what was read
  // before the fault stays. Only "res:" addresses of our own resources.
  std::int32_t LoadFromUrl(const wchar_t* url);

  // The text of the key in the language (a language code), else in the
  // fallback (any sub-language code), else the key pointer itself. The
  // text lives as long as the table.
  const wchar_t* GetString(const wchar_t* key, const wchar_t* language, const wchar_t* fallback) const;
  bool HasString(const wchar_t* key, const wchar_t* language, const wchar_t* fallback) const;
  // The start page by the same two steps; null when neither has one.
  const wchar_t* GetHtmlFolder(const wchar_t* language, const wchar_t* fallback) const;

  const Language* FindLanguage(const wchar_t* code) const;
  const Language* FindSubLanguage(const wchar_t* code) const;
  bool IsKnownLanguage(const wchar_t* code) const { return FindLanguage(code) != nullptr; }
  // Every language code, in ascending order.
  std::vector<String> LanguageCodes() const;

 private:
  void pvt_Load(const wchar_t* url);
  const String* pvt_Find(const wchar_t* key, const wchar_t* language, const wchar_t* fallback) const;

  std::map<std::wstring, std::unique_ptr<Language>> languages_;
  // Every listed code, pointing into languages_.
  std::map<std::wstring, Language*> subLanguages_;
};

}  // namespace zm::utils
