#pragma once
// The characters at either end of a text and punctuation trimming, without walking the whole
// text: paragraphs grow line by line and are looked at only near their ends.

#include <string>
#include <string_view>

namespace tavrel::text {

// Unicode general category P (connector, dash, open, close, initial, final, other).
bool isPunctuationScalar(char32_t c);
// Drops punctuation scalars from both ends.
std::u16string trimmedPunctuation(std::u16string_view s);

// The first and the last character (extended grapheme cluster); empty for an empty text.
std::u16string_view firstCharacter(std::u16string_view s);
std::u16string_view lastCharacter(std::u16string_view s);

}  // namespace tavrel::text
