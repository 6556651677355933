#pragma once
// Corvane's name finder: a tagger of person names in free prose by scored rules over the
// generated word lists (NameLexicon). No trained model: there is no labelled text to learn
// from that would not be circular. One pass over the words; no state between calls.
//
// A run is a sequence of capitalised words joined by one or two spaces (initials such as
// "J." and particles such as "de la" between capitals included); any other punctuation, a
// line break or a word in lower case ends it. A run is a person when the lists and its
// neighbours say so: a given name opening it, a surname or an unknown word of name shape,
// a title or cue before it ("Dr", "Dear", "with"), a cue after it ("said", "’s"). Against:
// frequent words (headings, product names, Title Case terms), places, organisations and
// street words, demonyms, months and days, a determiner before ("the Licensor"), a lone
// sentence opener without a cue, and text in capitals.

#include "TavrelKit/detect/NameTagger.hpp"

namespace tavrel {

class RuleNameTagger final : public NameTagger {
public:
    // Ranges over whole words, in text order, never overlapping, one per name (no titles or
    // cue words), always inside the text.
    std::vector<Range> personalNames(std::u16string_view text) override;
    bool concurrent() const override { return true; }
};

}  // namespace tavrel
