#pragma once
// Unicode general categories beyond the text layer's properties.

namespace tavrel::text {

// General category Lm (modifier letter), such as U+02B0 or U+3005.
bool isModifierLetter(char32_t c);

// General category control (Cc), format (Cf), line or paragraph separator (Zl, Zp), surrogate
// (Cs), private use (Co) or unassigned (Cn): scalars that have no place in a one-line label.
bool isControlFormatOrUnassigned(char32_t c);

}  // namespace tavrel::text
