#pragma once
// The name tagger the detector consults for person names in free prose. A tagger reports,
// in text order, the ranges of person names over whole words, a multi-word name joined
// into one range. The default is Corvane's rule tagger (RuleNameTagger.hpp).

#include "TavrelKit/Base.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace tavrel {

class NameTagger {
public:
    virtual ~NameTagger() = default;
    // UTF-16 ranges of the person names in text, in text order.
    virtual std::vector<Range> personalNames(std::u16string_view text) = 0;
    // Whether personalNames may run on several threads at once; a scan then finds values in
    // many texts in parallel. A tagger with state between calls says no.
    virtual bool concurrent() const { return false; }
};

// Finds no names: the rules of the detector alone decide.
class NoNameTagger final : public NameTagger {
public:
    std::vector<Range> personalNames(std::u16string_view) override { return {}; }
    bool concurrent() const override { return true; }
};

std::unique_ptr<NameTagger> makeDefaultNameTagger();

}  // namespace tavrel
