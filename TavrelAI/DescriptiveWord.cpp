// The lexical-class question of the name suggestions, answered by the engine's word tables.

#include "TavrelAI/SecondOpinion.hpp"
#include "TavrelAI/SecondOpinionSupport.hpp"
#include "TavrelKit/detect/NameLexicon.hpp"

namespace tavrel {

namespace detail {

// "the <word>" reads as an adjective, verb or adverb: the word's base forms have such a sense
// and the word itself has no noun sense.
bool descriptiveWord(std::u16string_view word) { return LexicalClassifier::isDescriptive(word); }

}  // namespace detail

bool SecondOpinion::isDescriptiveWord(std::u16string_view word) { return detail::descriptiveWord(word); }

}  // namespace tavrel
