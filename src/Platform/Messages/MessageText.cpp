/*
 * Builds, walks and frees heap blocks of wide text, relying on zero-filled allocation for the
 * terminators and gaps.
 */
#include "Platform/Messages/MessageText.h"

#include <cwchar>

namespace zm::platform {

wchar_t* NewMessageText(const wchar_t* text) {
  const std::size_t length = text ? std::wcslen(text) : 0;
  wchar_t* block = new wchar_t[length + 1]();
  if (length) std::wmemcpy(block, text, length);
  return block;
}

// For "ab" and "c" size is 4 + 3 = 7, the block has 8 characters, and the texts start at 0 and 4.
wchar_t* NewPackedMessageTexts(std::initializer_list<const wchar_t*> texts) {
  std::size_t size = 0;
  for (const wchar_t* text : texts) size += (text ? std::wcslen(text) : 0) + 2;
  wchar_t* block = new wchar_t[size + 1]();
  wchar_t* at = block;
  for (const wchar_t* text : texts) {
    const std::size_t length = text ? std::wcslen(text) : 0;
    if (length) std::wmemcpy(at, text, length);
    at += length + 2;
  }
  return block;
}

void FreeMessageText(const wchar_t* block) { delete[] block; }

// Steps over length + 2 characters per text, so the index must be below the number of texts
// packed.
const wchar_t* PackedMessageText(const wchar_t* block, std::size_t index) {
  const wchar_t* at = block;
  for (std::size_t i = 0; i < index; ++i) at += std::wcslen(at) + 2;
  return at;
}

}  // namespace zm::platform
