#pragma once
// The name finder's word lists, generated at build time from Debian's data: census given
// names and surnames, miscfiles' proper names, SCOWL's words with how common each is, and
// WordNet's parts of speech, exceptions and proper nouns (places, organisations, demonyms,
// real people). Built once on first use; safe to read from any thread.

#include "TavrelKit/detect/LexiconData.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

enum class LexiconFlag : std::uint16_t {
    givenName = 1 << 0,  // miscfiles' list of given names
    noun = 1 << 1,       // WordNet lemmas of one word
    verb = 1 << 2,
    adjective = 1 << 3,
    adverb = 1 << 4,
    place = 1 << 5,         // capitalised WordNet locations ("Paris")
    organization = 1 << 6,  // capitalised WordNet groups ("Congress")
    demonym = 1 << 7,       // capitalised WordNet kinds of people, never a name ("American", "Baptist")
    person = 1 << 8,        // capitalised WordNet real people ("Lincoln"): weak surname evidence
    otherProper = 1 << 9,   // any other capitalised WordNet noun (events, works, genera)
};

enum class WordClass : std::uint8_t { noun = 0, verb = 1, adjective = 2, adverb = 3 };

// What the lists hold about one word; an unlisted word answers zero and false throughout.
class LexiconEntry {
public:
    LexiconEntry() = default;
    explicit LexiconEntry(const lexicon_data::RawEntry* raw) : raw_(raw) {}

    bool listed() const { return raw_ != nullptr; }
    // SCOWL size level of the word in lower case: 10 the most common, up to 70; 0 unlisted.
    int wordLevel() const { return raw_ ? raw_->wordLevel : 0; }
    // SCOWL level of the word written capitalised as an ordinary word ("English", "Monday").
    int upperLevel() const { return raw_ ? raw_->upperLevel : 0; }
    // SCOWL proper names: people, places and brands mixed.
    int properLevel() const { return raw_ ? raw_->properLevel : 0; }
    // 1990 US census ranks (1 the most frequent); 0 unlisted.
    int maleRank() const { return raw_ ? raw_->maleRank : 0; }
    int femaleRank() const { return raw_ ? raw_->femaleRank : 0; }
    int surnameRank() const { return raw_ ? raw_->surnameRank : 0; }
    bool has(LexiconFlag f) const { return raw_ && (raw_->flags & static_cast<std::uint16_t>(f)); }

    // A given name in the census or in miscfiles' list.
    bool isGivenName() const { return maleRank() || femaleRank() || has(LexiconFlag::givenName); }
    bool isSurname() const { return surnameRank() != 0; }
    // A WordNet lemma of any part of speech.
    bool isDictionaryLemma() const {
        return has(LexiconFlag::noun) || has(LexiconFlag::verb) || has(LexiconFlag::adjective) || has(LexiconFlag::adverb);
    }

private:
    const lexicon_data::RawEntry* raw_ = nullptr;
};

namespace NameLexicon {

// The entry of a word in any case, looked up by its root-locale lower case. Words of a
// multi-word lemma are joined by single spaces ("new york").
LexiconEntry lookup(std::u16string_view word);
// The same for a word already lower-cased, in UTF-8.
LexiconEntry lookupLowerUTF8(std::string_view word);
std::size_t size();

// Calls visit(base) for each WordNet exception base of a lower-case UTF-8 form in a class.
template <typename Visit>
void forEachExceptionBase(std::string_view form, WordClass cls, Visit&& visit);

// The sorted exception table, for forEachExceptionBase.
std::pair<const lexicon_data::RawException*, const lexicon_data::RawException*> exceptionsOf(std::string_view form);

template <typename Visit>
void forEachExceptionBase(std::string_view form, WordClass cls, Visit&& visit) {
    auto [first, last] = exceptionsOf(form);
    for (auto* e = first; e != last; ++e)
        if (e->pos == static_cast<std::uint8_t>(cls))
            visit(std::string_view(lexicon_data::text + e->base, e->baseLength));
}

}  // namespace NameLexicon

// The lexical class of a word in "the <word>": true when the word reads as an adjective, verb
// or adverb there. A base form (WordNet's exception lists, then its suffix rules) must have such
// a sense, and the word must have no noun sense, which is what "the" leans to.
struct LexicalClassifier {
    static bool isDescriptive(std::u16string_view word);
    // Whether some base form of the word is a WordNet lemma of the class.
    static bool hasSense(std::u16string_view word, WordClass cls);
};

}  // namespace tavrel
