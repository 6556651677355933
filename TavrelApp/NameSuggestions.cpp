#include "TavrelApp/NameSuggestions.hpp"

#include <algorithm>

namespace corvane {

std::vector<NameSuggestion> NameSuggestions::merged(const Lists& lists) const {
    std::vector<NameSuggestion> all = lists.tagger;
    for (const NameSuggestion& suggestion : lists.model) {
        const bool held = std::any_of(all.begin(), all.end(),
                                      [&](const NameSuggestion& s) { return s.id == suggestion.id; });
        if (!held) all.push_back(suggestion);
    }
    return all;
}

}  // namespace corvane
