#pragma once
// The layout of the word tables that tools/MakeNameLexicon.cpp writes at build time from
// Debian's data packages. Only NameLexicon.cpp reads these arrays; everyone else asks it.

#include <cstddef>
#include <cstdint>

namespace tavrel::lexicon_data {

// One lower-cased word (UTF-8) and what the lists say of it. Multi-word WordNet lemmas keep
// their words, joined by single spaces ("st. mary"), so that a part of one never counts alone.
struct RawEntry {
    std::uint32_t offset;  // into text
    std::uint8_t length;
    std::uint8_t wordLevel;    // SCOWL level written in lower case (10 most common); 0 not listed
    std::uint8_t upperLevel;   // SCOWL level written capitalised as a word ("English")
    std::uint8_t properLevel;  // SCOWL proper names: people, places and brands mixed
    std::uint16_t maleRank;    // 1990 US census given-name rank; 0 not listed
    std::uint16_t femaleRank;
    std::uint16_t surnameRank;  // 1990 US census surname rank
    std::uint16_t flags;        // LexiconFlag bits
};

// A WordNet exception: an irregular form and one of its base forms for a part of speech.
struct RawException {
    std::uint32_t form;
    std::uint32_t base;
    std::uint8_t formLength;
    std::uint8_t baseLength;
    std::uint8_t pos;  // 0 noun, 1 verb, 2 adjective, 3 adverb
};

// Sorted by their words' bytes.
extern const char text[];
extern const RawEntry entries[];
extern const std::size_t entryCount;
// Sorted by form, then part of speech, then base.
extern const RawException exceptions[];
extern const std::size_t exceptionCount;

}  // namespace tavrel::lexicon_data
