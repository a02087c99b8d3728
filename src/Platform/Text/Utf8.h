#pragma once
// UTF-8 <-> UTF-16 conversions. Text is held as UTF-16 code units, one per
// wchar_t; UTF-8 is also this platform's ANSI code page.

#include <cstddef>
#include <string>

namespace zm::unicode {

// Decodes like the system conversion without an error flag: every malformed
// sequence becomes U+FFFD and decoding goes on.
std::wstring DecodeUtf8Lenient(const char* bytes, std::size_t length);

// Strict decoding; false on the first malformed sequence. Overlong forms are
// accepted (C0 80 is U+0000), surrogate values and values above U+10FFFF are not.
bool DecodeUtf8Strict(const char* bytes, std::size_t length, std::wstring& out);

// Encodes up to the first NUL unit; surrogate pairs combine, unpaired
// surrogates become U+FFFD.
std::string EncodeUtf8(const wchar_t* units, std::size_t length);

// The code units as UTF-16LE bytes, two per unit, all of them (NUL included):
// the form the registry, the location uid and the folder test write.
std::string EncodeUtf16Le(const std::wstring& units);

}  // namespace zm::unicode
