#include "TavrelKit/platform/CanonicalEquality.hpp"

#include "TavrelKit/platform/Text.hpp"

#include <algorithm>

namespace tavrel::text {

namespace {

// Every character below U+0300 is a starter that is its own canonical form and composes with
// no other such character, so a text made of them only is already normalised.
bool belowCombiningMarks(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x300; });
}

}  // namespace

bool canonicallyEqualQuickly(std::u16string_view a, std::u16string_view b) {
    if (a == b) return true;
    // Two texts already in canonical form are equivalent only when equal; checking that costs
    // no copy, unlike normalising them.
    auto normalised = [](std::u16string_view s) { return belowCombiningMarks(s) || isNFC(s); };
    if (normalised(a) && normalised(b)) return false;
    return canonicallyEqual(a, b);
}

}  // namespace tavrel::text
