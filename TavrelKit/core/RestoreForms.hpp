#pragma once
// The forms in which a restore finds a stand-in again: the swap checks a value it writes against
// them, and the restorer searches with them. Kept apart from both so that neither reaches into
// the other.

#include "TavrelKit/text/Regex.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrel::restoreForms {

// A stand-in phone number (555-01xx) in any of the layouts a phone may be written in; its
// separators are white space, a full stop or a hyphen, typographic hyphens and the en dash too.
// A match may begin with a separator, which is not part of the number (isPhoneLead).
const regex::Pattern& phonePattern();
// A stand-in street: house number, a capitalised name and a type word.
const regex::Pattern& streetPattern();
// A ZIP code or ZIP+4 after a state, written as its two letters, its name or "D.C.", then an
// optional comma and one to three spaces on the same line: every form the address recogniser
// reads, so that each ZIP a swap replaces is found again.
const regex::Pattern& zipPattern();
// The states' names in lower case, words parted by one space.
std::span<const char* const> stateNames();
inline bool isPhoneSeparatorDash(char16_t c) {
    return c == u'-' || c == u'\u2010' || c == u'\u2011' || c == u'\u2013';
}
bool isPhoneLead(char16_t c);
// The hyphens a ZIP+4 is written with: "-", U+2010 and the non-breaking U+2011.
inline bool isZipHyphen(char16_t c) { return c == u'-' || c == u'\u2010' || c == u'\u2011'; }
// The extension of a ZIP+4 written as five ASCII digits, a hyphen and four digits; none for
// any other text.
std::optional<unsigned> zipExtension(std::u16string_view zip);
// A ZIP's five digits, `hyphen` and `extension` as four digits.
std::u16string zipWithExtension(std::u16string_view zip, char16_t hyphen, unsigned extension);

// The real number in the layout of the stand-in as it was matched.
std::u16string phoneLikeMatch(std::u16string_view real, std::u16string_view matched);

// The most words in one of a key's name or town stand-ins that a restore looks for.
inline constexpr std::size_t maxPhraseWords = 4;

}  // namespace tavrel::restoreForms
