/*
 * Hands out the rule tagger behind its interface.
 */
#include "TavrelKit/detect/NameTagger.hpp"

#include "TavrelKit/detect/RuleNameTagger.hpp"

namespace tavrel {

// Each call builds a new, caller-owned tagger.
std::unique_ptr<NameTagger> makeDefaultNameTagger() { return std::make_unique<RuleNameTagger>(); }

}  // namespace tavrel
