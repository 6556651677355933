// The lexical-class question of the name suggestions, answered by the engine's word tables.

#include "TavrelAI/SecondOpinion.hpp"
#include "TavrelAI/SecondOpinionSupport.hpp"

namespace tavrel {

namespace detail {

bool descriptiveWord(std::u16string_view) {
    // No lexical tables yet: no word reads as descriptive, so nothing is dropped for it.
    return false;
}

}  // namespace detail

bool SecondOpinion::isDescriptiveWord(std::u16string_view word) { return detail::descriptiveWord(word); }

}  // namespace tavrel
