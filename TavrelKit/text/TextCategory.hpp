#pragma once
// Unicode general categories the PDF reader needs beyond the text layer's properties.

namespace tavrel::text {

// General category Lm (modifier letter), such as U+02B0 or U+3005.
bool isModifierLetter(char32_t c);

}  // namespace tavrel::text
