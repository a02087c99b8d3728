#pragma once
// The characters XML 1.0 allows: tab, line feed, carriage return,
// U+0020..U+D7FF, U+E000..U+FFFD and U+10000..U+10FFFF. The parser takes
// the others, raw or by reference, and a NUL then cuts a text short, so a
// document holding one is refused as not well-formed.

#include <cstddef>
#include <cstdint>

namespace zm::xml {

bool IsXmlCharacter(std::uint32_t code);

// No forbidden character written out in the UTF-8 bytes (control
// characters, encoded surrogates, U+FFFE and U+FFFF).
bool HasOnlyXmlCharacters(const char* utf8, std::size_t size);

// Every character reference ("&#65;", "&#x41;") in a text whose references
// are still written out names an allowed character. Malformed references
// are no characters and are left to the parser.
bool ReferencesOnlyXmlCharacters(const char* text);

}  // namespace zm::xml
