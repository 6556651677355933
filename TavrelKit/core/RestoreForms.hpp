#pragma once
// The forms in which a restore finds a stand-in again: the swap checks a value it writes against
// them, and the restorer searches with them. Kept apart from both so that neither reaches into
// the other.

#include "TavrelKit/text/Regex.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel::restoreForms {

// A stand-in phone number (555-01xx) in any of the layouts a phone may be written in.
const regex::Pattern& phonePattern();
// A stand-in street: house number, a capitalised name and a type word.
const regex::Pattern& streetPattern();
// A ZIP code after a state's two letters.
const regex::Pattern& zipPattern();

// The real number in the layout of the stand-in as it was matched.
std::u16string phoneLikeMatch(std::u16string_view real, std::u16string_view matched);

// The most words in one of a key's name or town stand-ins that a restore looks for.
inline constexpr std::size_t maxPhraseWords = 4;

}  // namespace tavrel::restoreForms
