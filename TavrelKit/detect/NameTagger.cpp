#include "TavrelKit/detect/NameTagger.hpp"

namespace tavrel {

std::unique_ptr<NameTagger> makeDefaultNameTagger() { return std::make_unique<NoNameTagger>(); }

}  // namespace tavrel
