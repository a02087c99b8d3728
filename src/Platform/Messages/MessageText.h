#pragma once
// Texts that travel with a posted message: the poster copies them into one
// block and posts its address; from then on the block belongs to the
// handler, which frees it after use. Two or three texts share one block,
// each followed by its terminator and one more zero.

#include <cstddef>
#include <initializer_list>

namespace zm::platform {

// A zero-terminated copy; a null text is copied as the empty text.
wchar_t* NewMessageText(const wchar_t* text);
// The texts one after the other, each as text, terminator, one more zero;
// null texts are packed as empty.
wchar_t* NewPackedMessageTexts(std::initializer_list<const wchar_t*> texts);
// Frees a block of either kind; null does nothing.
void FreeMessageText(const wchar_t* block);
// Text number index (from 0) of a packed block.
const wchar_t* PackedMessageText(const wchar_t* block, std::size_t index);

}  // namespace zm::platform
